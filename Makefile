# The two commands of the README, the benchmark programs and the installation.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
DATA_DIR ?=
PREFIX ?=

.PHONY: run test bench build deps configure clean install

deps:
	bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/host/orvexmail $(if $(DATA_DIR),--data-dir $(DATA_DIR))

# The tests build with warnings as errors: a dropped result of a [[nodiscard]] call fails.
test: CMAKE_FLAGS += -DORVEX_WERROR=ON
test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

bench: build
	@echo "benchmark programs: $(BUILD_DIR)/bench/orvexmail-bench"

# Installs library, host, icon and desktop entry under PREFIX (default: the configured
# prefix, /usr/local); DESTDIR stages the tree for a package.
install: build
	cmake --install $(BUILD_DIR) $(if $(PREFIX),--prefix $(PREFIX))

clean:
	rm -rf $(BUILD_DIR)
