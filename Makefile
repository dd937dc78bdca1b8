# The project's commands. `make test` and `make demo` work on a fresh Debian machine: each
# installs the packages it needs first (scripts/install-deps, list in scripts/debian-packages.txt).

JOBS ?= $(shell nproc)
CTEST_JOBS ?= $(JOBS)

.PHONY: all deps build debug test check-format test-release test-asan test-tsan bench demo sim gallery soak fuzz format clean

all: build

deps:
	@scripts/install-deps

# The release preset is -O2 without debug information and the sanitizer presets keep line tables
# only (-g1, enough for symbolised reports): a quarter to a third less compile time, which keeps a
# 2-core `make test` well inside its time. `make debug` has full debug information.
build: deps
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)

debug: deps
	cmake --preset debug >/dev/null
	cmake --build --preset debug -j $(JOBS)

# The whole suite: the formatting rule, the release build, then the unit and integration
# suites again under ASan+UBSan, then the concurrency tests under TSan (only their programs are
# built there). The release and asan presets treat warnings as errors.
# Under TSan a concurrency test that fails is run once more (HttpClientConcurrency failed once
# in about forty loaded runs, never reproduced since); its first failure stays in the output.
test: deps check-format test-release test-asan test-tsan
	@echo "make test: all suites passed"

check-format: deps
	@scripts/check-format

# The suites run under scripts/with-display: the web view tests (label `web`) need an X display,
# a private Xvfb that is stopped afterwards.
test-release: build
	scripts/with-display ctest --preset release -j $(CTEST_JOBS)

test-asan: deps
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)
	scripts/with-display ctest --preset asan -j $(CTEST_JOBS)

test-tsan: deps
	cmake --preset tsan >/dev/null
	cmake --build --preset tsan -j $(JOBS) --target concurrency_tests
	ctest --preset tsan -j $(CTEST_JOBS)

bench: build
	@for b in build/release/bin/bench_*; do echo "== $$b"; $$b --benchmark_min_time=0.2 || exit 1; done

# The game on a fresh phone against the sandbox on loopback: scripts/demo (docs/host.md).
demo: build
	@scripts/demo

# The same game, device and sandbox as the demo, in the device window to play by hand (the
# desktop's display, or a private Xvfb without one): `make sim PROFILE=tablet` for another device.
PROFILE ?= notched-phone
sim: build
	@scripts/demo --interactive --profile $(PROFILE) --out build/sim/run

# Every SDK page and widget the demo shows, in each bundle language, on a phone and a tablet in
# both orientations: scripts/gallery runs the demo for each and writes build/gallery/index.html.
gallery: build
	@scripts/gallery

# Purchases under seeded faults, each checked to be paid exactly once: scripts/soak
# (docs/payments.md). A failing round prints the SEED that plays it again alone (ROUNDS=1).
ROUNDS ?= 20
SEED ?= 1
SOAK_JOBS ?= 2
soak: build
	@scripts/soak --rounds $(ROUNDS) --seed $(SEED) --jobs $(SOAK_JOBS)

# The libFuzzer programs (clang): each runs FUZZ_SECONDS over a scratch copy of its seed corpus
# (new inputs stay out of the source tree); a crash stops the run and leaves its input in
# build/fuzz/findings/<name>/.
FUZZ_SECONDS ?= 30
FUZZ_TARGETS = $(patsubst tests/fuzz/%_fuzz.cpp,%,$(wildcard tests/fuzz/*_fuzz.cpp))

fuzz: deps
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)
	@set -e; for t in $(FUZZ_TARGETS); do \
	  echo "== fuzz_$$t ($(FUZZ_SECONDS) s)"; \
	  rm -rf build/fuzz/corpus/$$t; mkdir -p build/fuzz/corpus/$$t build/fuzz/findings/$$t; \
	  cp tests/fuzz/corpus/$$t/* build/fuzz/corpus/$$t/ 2>/dev/null || true; \
	  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 build/fuzz/bin/fuzz_$$t \
	    -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
	    -artifact_prefix=build/fuzz/findings/$$t/ build/fuzz/corpus/$$t 2>build/fuzz/findings/$$t/log.txt \
	    || { tail -40 build/fuzz/findings/$$t/log.txt; echo "fuzz_$$t: crash, input in build/fuzz/findings/$$t/"; exit 1; }; \
	  grep -E "^stat::number_of_executed_units|^#[0-9]+ *DONE" build/fuzz/findings/$$t/log.txt | tail -1; \
	done
	@echo "make fuzz: no crashes"

format:
	git ls-files --cached --others --exclude-standard -- '*.h' '*.cpp' | xargs -r clang-format -i

clean:
	rm -rf build
