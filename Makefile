# Set-up and everyday commands. Everything runs on a Debian machine: the
# programs are cross-compiled with MinGW-w64 and run on Wine.
#
#   make run     installs what is missing, builds, starts the study in a Wine
#                virtual desktop (SIZE=1024x768, BUILD=lab or field)
#   make test    installs what is missing, builds, runs every test
#   make build   builds both programs and the tests
#   make export RESULTS=runs/results.bin [OUTDIR=dir]
#                builds the export tool natively and writes participants.csv,
#                trials.csv and scores.csv (beside the first file by default;
#                RESULTS may name several files)
#   make bench   runs the lab program on Wine and writes its timing and
#                footprint figures to build/bench.md (a benchmark, not a test;
#                about 6 minutes)

SIZE ?= 1024x768
BUILD ?= lab
BUILD_DIR ?= build
NATIVE_DIR ?= build-native

.PHONY: deps configure build native export run test bench clean

deps:
	@scripts/install-deps.sh

configure: deps
	@[ -f $(BUILD_DIR)/CMakeCache.txt ] || cmake --preset mingw -B $(BUILD_DIR) >/dev/null

build: configure
	cmake --build $(BUILD_DIR) -j2 -- --no-print-directory

# The export tool and its tests, built with the host compiler.
native: deps
	@[ -f $(NATIVE_DIR)/CMakeCache.txt ] || cmake -S src/export -B $(NATIVE_DIR) >/dev/null
	cmake --build $(NATIVE_DIR) -j2

export: native
	@[ -n "$(RESULTS)" ] || { echo "usage: make export RESULTS=runs/results.bin [OUTDIR=dir]"; exit 2; }
	$(NATIVE_DIR)/iatstudy-export $(if $(OUTDIR),-o $(OUTDIR)) $(RESULTS)

run: build
	@SIZE=$(SIZE) BUILD=$(BUILD) BUILD_DIR=$(BUILD_DIR) scripts/run-study.sh

test: build native
	ctest --test-dir $(NATIVE_DIR) --output-on-failure
	WINE_SESSION_DIR=$(CURDIR)/$(BUILD_DIR)/wine-test scripts/with-wine.sh \
	  ctest --test-dir $(BUILD_DIR) --output-on-failure -j1 --timeout 1800

bench: build
	@BUILD_DIR=$(BUILD_DIR) bench/run-bench.sh

clean:
	rm -rf $(BUILD_DIR) $(NATIVE_DIR)
