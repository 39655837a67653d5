# The two commands of the README, and the benchmark programs.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
DATA_DIR ?=

.PHONY: run test bench build deps configure clean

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

clean:
	rm -rf $(BUILD_DIR)
