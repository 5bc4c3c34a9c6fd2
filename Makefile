# The README's two commands. Both install what they need first (apt, as root).
.PHONY: demo test host host-asan

demo:
	scripts/install-deps host
	scripts/demo

test:
	scripts/install-deps all
	scripts/test-all

host:
	cmake --preset host >/dev/null && cmake --build --preset host

host-asan:
	cmake --preset host-asan >/dev/null && cmake --build --preset host-asan
