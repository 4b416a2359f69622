# Thin wrapper over CMake; see README.md. Every target first makes sure the tools are there.
NATIVE := build/native
ASAN   := build/asan
WIN32  := build/win32
WIN64  := build/win64
JOBS   ?= $(shell nproc)

.PHONY: deps build native asan win32 win64 test unit-test integration-test wine-test demo bench bench-full fuzz clean

deps:
	@./scripts/deps.sh

build: deps native win32 win64

native:
	cmake -S . -B $(NATIVE) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(NATIVE) -j$(JOBS)

asan:
	cmake -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEP_SANITIZE=ON >/dev/null
	cmake --build $(ASAN) -j$(JOBS)

win32:
	cmake -S . -B $(WIN32) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=MinSizeRel -DZEP_TESTS=OFF >/dev/null
	cmake --build $(WIN32) -j$(JOBS)

win64:
	cmake -S . -B $(WIN64) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake -DCMAKE_BUILD_TYPE=MinSizeRel -DZEP_TESTS=OFF >/dev/null
	cmake --build $(WIN64) -j$(JOBS)

test: build asan
	./scripts/test.sh

demo: build
	./scripts/demo.sh

bench: deps native
	./scripts/bench.sh

bench-full: deps native
	./scripts/bench.sh --full

fuzz: deps
	./scripts/fuzz.sh

clean:
	rm -rf build
