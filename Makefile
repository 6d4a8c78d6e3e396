# The two set-up commands of a fresh Debian 12 machine: `make run` and `make test`.
.PHONY: run test build bench fuzz video package windows windows-bench web web-bench release docs check-reproducible clean

JOBS ?= $(shell nproc)

run:
	tools/install-deps.sh run
	cmake --preset release
	cmake --build --preset release --target intro -j $(JOBS)
	cd data && ../build/release/intro/intro

build:
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

# Every test: the Windows build's tests under Wine with the fast blit
# routines, and those whose pictures rest on the routines again with the
# scalar ones (its zip is what the optimised build's suite then runs under
# Wine in Xvfb), the optimised build both ways, the whole suite under
# AddressSanitizer + UndefinedBehaviorSanitizer, the threaded tests under
# ThreadSanitizer, the intro built without each of the two Linux back ends,
# then a short fuzz run. The browser build's portable
# tests run under node, both ways, and its page in Chromium, Firefox and
# WebKit. On x86-64 the 64-bit ARM build's portable tests run under
# qemu-aarch64-static with the NEON routines, and again the tests whose
# pictures rest on the routines with the scalar ones (its intro is then played in
# Xvfb by the optimised build's arm64_intro_test, and its two Debian packages
# checked by release_test). On an ARM machine the
# optimised build is the ARM build, and the Windows program (which Wine runs
# only on x86) is left out.
HOST_MACHINE := $(shell uname -m)
# The tests whose pictures rest on the row routines: the emulated and Wine
# builds run these again with the scalar rows (their display tests show the
# same pages either way).
ROW_TESTS := '^(frame_hashes_test|blit_test|text_test)$$'
test:
	tools/install-deps.sh test
ifeq ($(HOST_MACHINE),x86_64)
	cmake --preset windows
	cmake --build --preset windows -j $(JOBS)
	ctest --preset windows
	GFX_FORCE_SCALAR=1 ctest --preset windows -R $(ROW_TESTS)
	cmake --preset arm64
	cmake --build --preset arm64 --target all deb dev_deb -j $(JOBS)
	ctest --preset arm64
	GFX_FORCE_SCALAR=1 ctest --preset arm64 -R $(ROW_TESTS)
endif
	cmake --preset web
	cmake --build --preset web -j $(JOBS)
	ctest --preset web
	GFX_FORCE_SCALAR=1 ctest --preset web -L gfx -LE display
	cmake --preset release
	cmake --build --preset release -j $(JOBS)
	ctest --preset release
	GFX_FORCE_SCALAR=1 ctest --preset release -L gfx
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan
	cmake --preset no-sdl
	cmake --build --preset no-sdl -j $(JOBS)
	cmake --preset no-x11
	cmake --build --preset no-x11 -j $(JOBS)
	if [ -x tools/fuzz.sh ]; then tools/fuzz.sh $${FUZZ_SECONDS:-60}; fi

# The intro as a Debian package, build/release/package/kelvorn-intro_<version>_<arch>.deb,
# and the graphics layer's, libkelvorn-gfx-dev_<version>_<arch>.deb, checked by
# lintian; install them with: sudo apt install ./build/release/package/<file>.deb
package:
	tools/install-deps.sh package
	cmake --preset release
	cmake --build --preset release --target deb dev_deb -j $(JOBS)
	lintian --fail-on error build/release/package/*.deb
	appstreamcli validate --no-net package/org.example.kelvorn_intro.metainfo.xml

# Everything a person or a packager downloads, from a clean dist/: the
# source tarball, both Debian packages, the Windows zip, the web folder and
# its zip, the API reference and SHA256SUMS; the same commit gives the same
# bytes. Built in build/release-dist/, configured afresh; refuses a tree whose
# shipped files differ from the commit unless ALLOW_DIRTY=1.
ALLOW_DIRTY ?=
release:
	tools/install-deps.sh release
	JOBS=$(JOBS) WEB_URL='$(WEB_URL)' ALLOW_DIRTY='$(ALLOW_DIRTY)' tools/make-release.sh

# The release built twice: in a clone, and from that clone's source tarball
# unpacked on another file system (a tmpfs) with SOURCE_DATE_EPOCH set, later
# and elsewhere; diffoscope shows any difference.
check-reproducible:
	tools/install-deps.sh release
	JOBS=$(JOBS) WEB_URL='$(WEB_URL)' tools/check-reproducible.sh

# dist/kelvorn-gfx-<version>-api/: the graphics layer's API reference.
docs:
	tools/install-deps.sh docs
	cmake --preset release
	cmake --build --preset release --target dist_docs -j $(JOBS)

# dist/kelvorn-intro-<version>-windows-x86_64.zip: the Windows program, cross-built.
windows:
	tools/install-deps.sh windows
	cmake --preset windows
	cmake --build --preset windows --target windows_zip -j $(JOBS)

# dist/kelvorn-intro-<version>-web/ (the page, intro.js, intro.wasm,
# intro.data.gz, the icons and the link preview) and its .zip: the intro for
# any static web host. WEB_URL=https://... is the address the folder will be
# served at, which makes the link preview's address whole.
WEB_URL ?=
web:
	tools/install-deps.sh web
	cmake --preset web -DINTRO_WEB_URL='$(WEB_URL)'
	cmake --build --preset web --target web_dist -j $(JOBS)

bench: build
	build/release/bench/gfx_bench

# The blit table of the Windows build under Wine, to read beside the Linux
# one (make bench). Google Benchmark comes from Debian's source package,
# fetched once into build/; not part of make test, as benchmarks are not tests.
BENCHMARK_SOURCE = $(CURDIR)/build/benchmark-source
windows-bench:
	tools/install-deps.sh windows-bench
	tools/benchmark-source.sh $(BENCHMARK_SOURCE)
	cmake --preset windows -DINTRO_BENCHMARK_SOURCE=$(BENCHMARK_SOURCE)
	cmake --build --preset windows --target gfx_bench -j $(JOBS)
	tools/wine-run.sh build/windows/wine build/windows/bench/gfx_bench.exe \
	  --benchmark_filter='^blit/' --benchmark_counters_tabular=true

# The blit table of the browser build under node (WebAssembly SIMD rows;
# GFX_FORCE_SCALAR=1 for the scalar ones), from the same Google Benchmark
# source, in a build folder of its own.
web-bench:
	tools/install-deps.sh web-bench
	tools/benchmark-source.sh $(BENCHMARK_SOURCE)
	cmake --preset web -B build/web-bench -DINTRO_BENCHMARK_SOURCE=$(BENCHMARK_SOURCE)
	NODE_PATH=/usr/share/nodejs cmake --build build/web-bench --target gfx_bench -j $(JOBS)
	node --no-experimental-fetch build/web-bench/bench/gfx_bench.js \
	  --benchmark_filter='^blit/' --benchmark_counters_tabular=true

fuzz:
	tools/install-deps.sh test
	tools/fuzz.sh $${FUZZ_SECONDS:-600}

clean:
	rm -rf build dist

# intro.mp4 at the repository root: the intro rendered deterministically
# (boot scene and 30 s of demo), twice the size, 60 frames a second, lossless
# RGB (about 1.1 GB, most of it the tuning noise; VIDEO_CRF=12 gives a
# near-lossless file of about a fifth of that). pipefail so a failed capture
# fails the target instead of leaving a short video.
VIDEO_SCALE ?= 2
VIDEO_FPS ?= 60
VIDEO_CRF ?= 0
video:
	tools/install-deps.sh video
	cmake --preset release
	cmake --build --preset release --target intro-capture -j $(JOBS)
	cd data && bash -c 'set -o pipefail; \
	  ../build/release/driven/intro-capture --scale $(VIDEO_SCALE) --fps $(VIDEO_FPS) - | \
	  ffmpeg -y -hide_banner -loglevel warning -f rawvideo -pixel_format bgra \
	    -video_size $$((640 * $(VIDEO_SCALE)))x$$((480 * $(VIDEO_SCALE))) -framerate $(VIDEO_FPS) -i - \
	    -c:v libx264rgb -crf $(VIDEO_CRF) -preset veryfast -movflags +faststart ../intro.mp4'
	ffprobe -v error -show_entries stream=codec_name,width,height,r_frame_rate,nb_frames -of default=nw=1 intro.mp4
