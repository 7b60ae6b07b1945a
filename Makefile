# make run : install what is missing, build, start the application
# make test: install what is missing, build, run every test (native, web unit, end-to-end)
BUILD ?= build
JOBS ?= $(shell nproc)
NPM_STAMP := web/node_modules/.package-lock.json

.PHONY: all deps web-deps configure build run test test-native test-web test-e2e bench bench-native bench-e2e clean commands-list

all: build

deps:
	ZELK_BUILD_DIR=$(BUILD) bash scripts/install-deps.sh

web-deps: deps $(NPM_STAMP)

$(NPM_STAMP): web/package-lock.json
	cd web && npm ci --no-audit --no-fund
	touch $(NPM_STAMP)

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

configure: $(BUILD)/build.ninja

build: deps web-deps configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/quorinzelkerp

test-native: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-web: web-deps
	cd web && npx vitest run

test-e2e: build
	cd web && ZELK_BINARY=$(CURDIR)/$(BUILD)/quorinzelkerp ZELK_FERRETDB=$(CURDIR)/$(BUILD)/ferretdb/bin/ferretdb \
	  ZELK_ARTIFACTS=$(CURDIR)/$(BUILD)/e2e-artifacts node --test --test-concurrency=1 e2e/

test: test-native test-web test-e2e

# The registered command names the web client's test checks against (web/data/commands.json).
commands-list: deps configure
	cmake --build $(BUILD) -j $(JOBS) --target zelk_commands_list
	./$(BUILD)/zelk_commands_list web/data/commands.json

# The native benchmarks need neither the web export nor the window: build only them.
BENCHES := $(basename $(notdir $(wildcard bench/bench_*.cpp)))
bench-native: deps configure
	cmake --build $(BUILD) -j $(JOBS) --target $(BENCHES)
	@for b in $(BENCHES); do ./$(BUILD)/$$b || exit 1; done

# Every signed-in page in the real window on a school of full size, after the native ones;
# ZELK_YEARS=3 plants three school years of history in place of one.
bench-e2e: build
	cd web && ZELK_BINARY=$(CURDIR)/$(BUILD)/quorinzelkerp ZELK_FIXTURE=$(CURDIR)/$(BUILD)/zelk_fixture \
	  ZELK_YEARS=$(ZELK_YEARS) ZELK_ARTIFACTS=$(CURDIR)/$(BUILD)/e2e-artifacts node --test --test-concurrency=1 e2e/full-size.bench.mjs

bench: bench-native
	$(MAKE) bench-e2e

clean:
	rm -rf $(BUILD) web/out web/.next
