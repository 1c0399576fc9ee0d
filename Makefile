# Entry points for a fresh Debian 12 machine; each installs what it needs first.
.PHONY: run test build bench

run:
	@bash scripts/run

test:
	@bash scripts/run-tests

build:
	@scripts/build

bench:
	@scripts/build && build/bench/bench_dataset
