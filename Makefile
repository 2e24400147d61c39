# The commands of the project. Each installs what is missing first (see scripts/install-deps.sh).
.PHONY: test demo deps build release install format clean

test: deps
	scripts/run-tests.sh

demo: deps
	scripts/run-demo.sh

deps:
	scripts/install-deps.sh

build: deps
	cmake --preset host >/dev/null && cmake --build --preset host -j $$(nproc)
	cmake --preset win >/dev/null && cmake --build --preset win -j $$(nproc)

# The operator's tools and the benchmarks, optimised and without sanitizers.
release: deps
	cmake --preset host-release >/dev/null && cmake --build --preset host-release -j $$(nproc)
	@echo "operator's tools:"
	@ls -1 build/host-release/servers/master/elk_master build/host-release/servers/patchserver/elk_patchserver \
	       build/host-release/tools/patchmaker/elk_patchmaker
	@echo "benchmarks:"
	@find build/host-release/bench -maxdepth 1 -type f -perm -u+x | sort

# The operator's tools, their manual pages and sample systemd units, under PREFIX. The release
# preset's settings in a build folder of their own: the units name the installed programs by the
# full path, which is fixed when the folder is configured.
PREFIX ?= /usr/local
INSTALL_BUILD ?= build/install-release
install:
	cmake --preset host-release -B $(INSTALL_BUILD) -DCMAKE_INSTALL_PREFIX=$(abspath $(PREFIX)) >/dev/null
	cmake --build $(INSTALL_BUILD) -j $$(nproc) --target elk_installable
	cmake --install $(INSTALL_BUILD)

# The tree's one style (.clang-format) over every C and C++ source the repository holds.
format:
	@command -v clang-format >/dev/null || apt-get install -y -qq --no-install-recommends clang-format >/dev/null
	git ls-files '*.c' '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build
