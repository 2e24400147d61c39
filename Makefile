# The two commands of the project. Both install what is missing first (see scripts/install-deps.sh).
.PHONY: test demo deps build install clean

test: deps
	scripts/run-tests.sh

demo: deps
	scripts/run-demo.sh

deps:
	scripts/install-deps.sh

build: deps
	cmake --preset host >/dev/null && cmake --build --preset host -j $$(nproc)
	cmake --preset win >/dev/null && cmake --build --preset win -j $$(nproc)

# The operator's tools, their manual pages and sample systemd units, under PREFIX. They come from a
# build folder of their own: optimised, without the sanitizers of the host preset (ELK_SANITIZE=OFF),
# the settings that a release preset of the tools would hold.
PREFIX ?= /usr/local
INSTALL_BUILD ?= build/install-release
install:
	cmake -S . -B $(INSTALL_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DELK_SANITIZE=OFF \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_INSTALL_PREFIX=$(abspath $(PREFIX)) >/dev/null
	cmake --build $(INSTALL_BUILD) -j $$(nproc) --target elk_installable
	cmake --install $(INSTALL_BUILD)

clean:
	rm -rf build
