# The README's two commands. Both install what they need first (apt, as root).
.PHONY: demo test host host-asan deps

demo: deps
	scripts/demo

test: deps
	scripts/test-all

deps:
	scripts/install-deps

host:
	cmake --preset host >/dev/null && cmake --build --preset host

host-asan:
	cmake --preset host-asan >/dev/null && cmake --build --preset host-asan
