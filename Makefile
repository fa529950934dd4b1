# SANITIZE=address,undefined or SANITIZE=thread builds into a folder of its own, so the plain build
# stays as it is.
SANITIZE ?=
ifeq ($(SANITIZE),thread)
BUILD ?= build-tsan
else ifneq ($(SANITIZE),)
BUILD ?= build-asan
endif
BUILD ?= build
CMAKE_FLAGS ?=
# What a sanitizer build's tests run with: full stacks, and Qt's own races that its uninstrumented
# library cannot show as ordered left out (see the suppression file); the tests that start a
# database server fork from a program with threads, which ThreadSanitizer allows when told.
SANITIZER_ENV = UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:suppressions=$(CURDIR)/tests/sanitizers/asan.supp \
  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizers/lsan.supp:print_suppressions=0 \
  TSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizers/tsan.supp:second_deadlock_stack=1:print_suppressions=0:die_after_fork=0
# Seconds each fuzz target runs in `make fuzz`.
FUZZ_SECONDS ?= 60
JOBS ?= $(shell nproc)

CONFIGURE = cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) \
  $(if $(SANITIZE),-DPICTAVIA_SANITIZE=$(SANITIZE))

.PHONY: run test bench build deps clean site package fuzz

# Everything the tests need.
deps:
	scripts/install-deps

build: deps
	$(CONFIGURE) -DPICTAVIA_SITE_ONLY=OFF -DPICTAVIA_SITE=ON -DPICTAVIA_TESTS=ON
	cmake --build $(BUILD)

# Only what the program needs is installed and built: no browsers, no test suites.
run:
	scripts/install-deps --run
	$(CONFIGURE) -DPICTAVIA_SITE_ONLY=OFF -DPICTAVIA_SITE=OFF -DPICTAVIA_TESTS=OFF
	cmake --build $(BUILD) --target pictavia pictavia-cli
	$(BUILD)/bin/pictavia

# Parts run side by side; tests that share something are kept apart by the locks they declare.
# A sanitizer build runs every test that needs no browser (browsers are not built with one).
test: build
	cd $(BUILD) && $(if $(SANITIZE),$(SANITIZER_ENV)) QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j$(JOBS) \
	  $(if $(SANITIZE),-LE browser)

# Each parser's fuzz target for FUZZ_SECONDS, built with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer.
fuzz: deps
	fuzz/build-targets $(BUILD)/fuzz
	fuzz/run-all $(BUILD)/fuzz $(FUZZ_SECONDS)

# The community site on 127.0.0.1:$(PORT), its data under the user's data folder. A build folder
# made here holds the site alone; one that holds the whole project gets the site switched on.
# DB=postgresql://... keeps the catalogue in PostgreSQL.
PORT ?= 8080
site:
	scripts/install-deps --site
	if [ -f $(BUILD)/CMakeCache.txt ]; then $(CONFIGURE) -DPICTAVIA_SITE=ON; else $(CONFIGURE) -DPICTAVIA_SITE_ONLY=ON; fi
	cmake --build $(BUILD) --target kv-upload kv-catalog kv-admin
	site/serve --receiver $(BUILD)/bin/kv-upload --port $(PORT) $(if $(DB),--db "$(DB)")

# The Debian package of the program, in $(BUILD)/.
package:
	scripts/install-deps --package
	$(CONFIGURE) -DPICTAVIA_SITE_ONLY=OFF -DPICTAVIA_SITE=OFF -DPICTAVIA_TESTS=OFF
	cmake --build $(BUILD) --target pictavia pictavia-cli
	cd $(BUILD) && cpack -G DEB

bench:
	scripts/install-deps --bench
	$(CONFIGURE) -DPICTAVIA_SITE_ONLY=OFF -DPICTAVIA_SITE=ON -DPICTAVIA_TESTS=ON -DPICTAVIA_BENCH=ON
	cmake --build $(BUILD)
	bench/run-all $(BUILD)

clean:
	rm -rf $(BUILD)
