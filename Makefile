# The project's commands. `make test` and `make demo` work on a fresh Debian machine: each
# installs the packages it needs first (scripts/install-deps, list in scripts/debian-packages.txt).

JOBS ?= $(shell nproc)
CTEST_JOBS ?= $(JOBS)

.PHONY: all deps build debug test test-release test-asan test-tsan bench demo format clean

all: build

deps:
	@scripts/install-deps

build: deps
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)

debug: deps
	cmake --preset debug >/dev/null
	cmake --build --preset debug -j $(JOBS)

# The whole suite: release build, then the unit and integration suites again under
# ASan+UBSan, then the concurrency tests under TSan.
test: deps test-release test-asan test-tsan
	@echo "make test: all suites passed"

test-release: build
	ctest --preset release -j $(CTEST_JOBS)

test-asan: deps
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(CTEST_JOBS)

test-tsan: deps
	cmake --preset tsan >/dev/null
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan -j $(CTEST_JOBS)

bench: build
	@for b in build/release/bin/bench_*; do echo "== $$b"; $$b --benchmark_min_time=0.2 || exit 1; done

demo: deps
	@echo "make demo arrives with the host; until then run 'make test'."

format:
	git ls-files '*.h' '*.cpp' | xargs clang-format -i

clean:
	rm -rf build
