# Set-up and everyday commands. Everything runs on a Debian machine: the
# programs are cross-compiled with MinGW-w64 and run on Wine.
#
#   make run     installs what is missing, builds, starts the study in a Wine
#                virtual desktop (SIZE=1024x768, BUILD=lab or field)
#   make test    installs what is missing, builds, runs every test
#   make build   builds both programs and the tests

SIZE ?= 1024x768
BUILD ?= lab
BUILD_DIR ?= build

.PHONY: deps configure build run test clean

deps:
	@scripts/install-deps.sh

configure: deps
	@[ -f $(BUILD_DIR)/CMakeCache.txt ] || cmake --preset mingw -B $(BUILD_DIR) >/dev/null

build: configure
	cmake --build $(BUILD_DIR) -j2

run: build
	@SIZE=$(SIZE) BUILD=$(BUILD) BUILD_DIR=$(BUILD_DIR) scripts/run-study.sh

test: build
	WINE_SESSION_DIR=$(CURDIR)/$(BUILD_DIR)/wine-test scripts/with-wine.sh \
	  ctest --test-dir $(BUILD_DIR) --output-on-failure -j1 --timeout 1800

clean:
	rm -rf $(BUILD_DIR)
