# Entry points for a fresh Debian 12 machine; each installs what it needs first.
.PHONY: run test build bench bench-large package

run:
	@bash scripts/run

test:
	@bash scripts/run-tests

build:
	@scripts/build

package:
	@scripts/build && cmake --build build --target package

bench:
	@scripts/build && build/bench/bench_dataset && build/bench/bench_catalogue && build/bench/bench_rollup && build/bench/bench_desk && build/bench/bench_import && build/bench/bench_export

# The million-row figures; the first run makes build/bench/large.fdb (about 0.8 GB, a minute or two).
bench-large:
	@scripts/build && build/bench/bench_desk --large
