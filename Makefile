# The two commands of the project. Both install what is missing first (see scripts/install-deps.sh).
.PHONY: test demo deps build clean

test: deps
	scripts/run-tests.sh

demo: deps
	scripts/run-demo.sh

deps:
	scripts/install-deps.sh

build: deps
	cmake --preset host >/dev/null && cmake --build --preset host -j $$(nproc)
	cmake --preset win >/dev/null && cmake --build --preset win -j $$(nproc)

clean:
	rm -rf build
