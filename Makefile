BUILD ?= build
CMAKE_FLAGS ?=

.PHONY: run test bench build deps clean site

deps:
	scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)
	cmake --build $(BUILD)

# The community site on 127.0.0.1:$(PORT), its data under the user's data folder; DB=postgresql://...
# for a shared catalogue.
PORT ?= 8080
site: deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)
	cmake --build $(BUILD) --target kv-upload kv-catalog kv-admin
	site/serve --receiver $(BUILD)/bin/kv-upload --port $(PORT) $(if $(DB),--db "$(DB)")

run: build
	$(BUILD)/bin/pictavia

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure

bench:
	scripts/install-deps --bench
	cmake -S . -B $(BUILD) -G Ninja -DPICTAVIA_BENCH=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD)
	bench/run-all $(BUILD)

clean:
	rm -rf $(BUILD)
