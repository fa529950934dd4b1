BUILD ?= build
CMAKE_FLAGS ?=

CONFIGURE = cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

.PHONY: run test bench build deps clean site package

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

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure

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
