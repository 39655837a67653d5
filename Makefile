# The two commands of the README, the benchmark programs and the installation.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
DATA_DIR ?=
SANITIZE_DIR ?= build-asan
SANITIZE_FLAGS = -DORVEX_SANITIZE=ON -DORVEX_WERROR=ON -DORVEX_BUILD_BENCH=OFF
# Cases that only build or install, which prove nothing more under the sanitizers.
SANITIZE_SKIP = layering|build-only
PREFIX ?=

.PHONY: run test sanitize bench-smoke bench build deps configure format clean install

deps:
	bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/host/orvexmail $(if $(DATA_DIR),--data-dir $(DATA_DIR))

# The tests build with warnings as errors: a dropped result of a [[nodiscard]] call fails.
# After the suite, each benchmark workload runs once at a small size, and the whole suite
# runs again under AddressSanitizer and UndefinedBehaviorSanitizer in its own build folder, but for
# the cases that only build or install (labels layering and build-only).
test: CMAKE_FLAGS += -DORVEX_WERROR=ON
test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)
	python3 scripts/bench-smoke.py $(BUILD_DIR)/bench/orvexmail-bench
	$(run-sanitized)

sanitize: deps
	$(run-sanitized)

define run-sanitized
cmake -S . -B $(SANITIZE_DIR) -G Ninja $(CMAKE_FLAGS) $(SANITIZE_FLAGS)
cmake --build $(SANITIZE_DIR) -j $(JOBS)
cd $(SANITIZE_DIR) && ctest --output-on-failure -j $(JOBS) -LE '$(SANITIZE_SKIP)'
endef

# Lays out the C++ files changed since the last commit (or those named in FILES) by .clang-format.
FILES ?= $(shell git diff --name-only --diff-filter=AM HEAD -- '*.cpp' '*.h')
format: deps
	$(if $(strip $(FILES)),clang-format -i $(FILES),@echo "format: no changed C++ files")

bench-smoke: build
	python3 scripts/bench-smoke.py $(BUILD_DIR)/bench/orvexmail-bench

bench: build
	@echo "benchmark programs: $(BUILD_DIR)/bench/orvexmail-bench"

# Installs library, host, icon and desktop entry under PREFIX (default: the configured
# prefix, /usr/local); DESTDIR stages the tree for a package.
install: build
	cmake --install $(BUILD_DIR) $(if $(PREFIX),--prefix $(PREFIX))

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR)
