# The two commands of the README:
#   make run    installs what is missing, builds the phone alone and starts it
#   make test   installs what is missing, builds and runs every test
# Debian 12; run as root or as a user with sudo.

BUILD_DIR   ?= build
BUILD_TYPE  ?= RelWithDebInfo
JOBS        ?= $(shell nproc)
ARGS        ?=

# What building and running the phone needs.
# qt6-wayland: the platform plugin for Wayland sessions.
RUN_PACKAGES := cmake ninja-build g++ make pkg-config \
	qt6-base-dev qt6-multimedia-dev libqt6multimedia6 qt6-wayland \
	libsecret-1-dev libasound2-dev libasound2-plugins libpulse-dev liblinphone-dev
# What the tests need on top: a display server, a sound server, a keyring, the
# SIP server and peer, a tray host; PipeWire (its service for PulseAudio's
# clients and its session manager, never pipewire-alsa, which removes
# PulseAudio) for the sound tests run under it too; for the end-to-end tests a window manager,
# input events, X window facts and the accessibility bus read from Python; the
# package checks (desktop-file-utils, appstream, lintian, dpkg-dev, file) and
# the Wayland check (weston); the network lab (nftables, coturn, iproute2); the
# rules' model test (RapidCheck); spandsp, the concealment bench/libs.sh compares ours with.
TEST_PACKAGES := xvfb xauth dbus dbus-x11 libsecret-tools gnome-keyring libglib2.0-bin \
	pulseaudio pulseaudio-utils alsa-utils kamailio kamailio-tls-modules baresip-core trayer \
	pipewire pipewire-pulse wireplumber \
	openbox xdotool x11-utils at-spi2-core python3 python3-pyatspi \
	desktop-file-utils appstream lintian dpkg-dev file weston \
	nftables coturn iproute2 librapidcheck-dev openssl ca-certificates libspandsp-dev
# The builds with clang (the fuzz targets, the ASan/UBSan build) need clang and
# its sanitizer and fuzzer runtimes; CLANG_CXX makes a folder built with it.
CLANG_PACKAGES := clang libclang-rt-14-dev
CLANG_CXX := -DCMAKE_CXX_COMPILER=clang++
# The checks beyond the tests: clang-tidy, the layout, the clang builds.
CHECK_PACKAGES := $(CLANG_PACKAGES) clang-tidy clang-format
# Building the .deb.
PACKAGE_PACKAGES := dpkg-dev file

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: all deps test-deps check-deps build configure run test unit sanitize sanitize-build tsan tsan-build tidy tidy-sources \
	format format-check fuzz fuzz-build demo skin screenshot package install clean

all: build

# One dpkg-query for the whole list: apt runs only when something is missing.
define install_missing
	@installed=$$(dpkg-query -W -f='$${Package} $${Status}\n' $(1) 2>/dev/null | awk '$$NF == "installed" { print $$1 }'); \
	missing=$$(for p in $(1); do echo "$$installed" | grep -qx "$$p" || echo $$p; done); \
	if [ -n "$$missing" ]; then \
		echo "Installing:" $$missing; \
		$(SUDO) apt-get update && \
		DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y --no-install-recommends $$missing; \
	fi
endef

deps:
	$(call install_missing,$(RUN_PACKAGES))

test-deps: deps
	$(call install_missing,$(TEST_PACKAGES))

check-deps:
	$(call install_missing,$(CHECK_PACKAGES))

# This project's own builds (make and CI) turn warnings into errors; a plain
# cmake configure, as a packager runs it, does not.
DEV_FLAGS := -DSOFTPHONE_WERROR=ON

# Configured once; later builds re-run cmake by themselves when a CMakeLists.txt
# changes. Ninja builds the sources of a target while the libraries it links are
# still being built, where make waits for each target's dependencies first: on
# two cores a clean build takes half the time. A folder configured earlier for
# make is kept as it is.
configure: deps
	@[ -f $(BUILD_DIR)/CMakeCache.txt ] || cmake -G Ninja -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(DEV_FLAGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Only the phone is built (not the tests or the benchmark); the build decides
# what is stale, so an unchanged phone starts at once. It needs a desktop
# session: without one it says so and stops.
run: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target softphone
	$(BUILD_DIR)/app/softphone $(ARGS)

# A Debian package of the phone in $(PACKAGE_DIR)/, from CPack, built in a
# folder of its own with Debian's hardening flags (dpkg-buildflags, all of them:
# fortified functions, stack protector, full RELRO, bind-now, PIE), as Debian's
# own packages are; `lintian` on the .deb has nothing to say about hardening.
# Warnings are not errors here, as for any packager.
PACKAGE_DIR ?= build-package
HARDENING := DEB_BUILD_MAINT_OPTIONS=hardening=+all
package: deps
	$(call install_missing,$(PACKAGE_PACKAGES))
	@[ -f $(PACKAGE_DIR)/CMakeCache.txt ] || \
		CXXFLAGS="$$($(HARDENING) dpkg-buildflags --get CPPFLAGS) $$($(HARDENING) dpkg-buildflags --get CXXFLAGS)" \
		LDFLAGS="$$($(HARDENING) dpkg-buildflags --get LDFLAGS)" \
		cmake -G Ninja -S . -B $(PACKAGE_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DBUILD_TESTING=OFF
	cmake --build $(PACKAGE_DIR) -j $(JOBS) --target softphone softphone_docs
	cd $(PACKAGE_DIR) && cpack -G DEB

# Installs the phone, its menu entry, icons and manual page under PREFIX.
PREFIX ?= /usr/local
install: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target softphone softphone_docs
	$(SUDO) cmake --install $(BUILD_DIR) --prefix $(PREFIX)

# Most integration entries wait on servers and timers rather than compute (the
# network lab's rows, one entry each, wait out real router timeouts; tst_engine
# runs as a few entries), so ctest runs more at once than there are cores.
# Entries that judge sound in real time take turns (RESOURCE_LOCK sound), as do
# those that drive a display (RESOURCE_LOCK display), beside the waiting ones;
# the longest start first (COST), as ctest has no times of its own on a clean
# build. Each entry's time goes to $(BUILD_DIR)/junit.xml.
TEST_JOBS ?= $(shell echo $$(( $(JOBS) * 3 )))
test: test-deps build
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(TEST_JOBS) --output-junit junit.xml

# The phone against a calling service on this machine (see the README).
# Debian starts and enables kamailio as a system service on port 5060 when it is
# installed; the demo runs its own, so a service that this install started is
# stopped and disabled again.
demo: configure
	@had_kamailio=$$(dpkg-query -W -f='$${Status}' kamailio 2>/dev/null | grep -c 'ok installed'); \
	$(MAKE) --no-print-directory test-deps || exit 1; \
	if [ "$$had_kamailio" = 0 ]; then \
		if [ -d /run/systemd/system ] && { systemctl is-enabled --quiet kamailio 2>/dev/null || \
				systemctl is-active --quiet kamailio 2>/dev/null; }; then \
			$(SUDO) systemctl disable --now kamailio && \
			echo "Stopped and disabled the kamailio system service that its installation started (the demo runs its own)."; \
		elif [ -x /etc/init.d/kamailio ] && service kamailio status >/dev/null 2>&1; then \
			$(SUDO) service kamailio stop; $(SUDO) update-rc.d kamailio disable >/dev/null 2>&1; \
			echo "Stopped and disabled the kamailio system service that its installation started (the demo runs its own)."; \
		fi; \
	fi
	cmake --build $(BUILD_DIR) -j $(JOBS) --target softphone softphone-demo
	$(BUILD_DIR)/lab/softphone-demo $(BUILD_DIR)/app/softphone

# Redraws the skin's pictures and the program's icons from tools/skinart
# (commit the result).
skin: configure
	cmake --build $(BUILD_DIR) --target skinart
	QT_QPA_PLATFORM=offscreen $(BUILD_DIR)/tools/skinart/skinart resources/skin packaging/icons/hicolor
	cmake --build $(BUILD_DIR) -j $(JOBS)

# docs/screenshot.png of the main window, drawn under Xvfb.
screenshot: test-deps build
	cmake --build $(BUILD_DIR) --target screenshot
	xvfb-run -a -s "-screen 0 1280x1024x24" $(BUILD_DIR)/tools/screenshot/screenshot docs/screenshot.png

# Unit tests, and the stress of the sound-server connection (label sound: its own
# PulseAudio with a null sink), built with AddressSanitizer and UndefinedBehaviorSanitizer.
SANITIZE_DIR ?= build-sanitize
sanitize: sanitize-build
	cd $(SANITIZE_DIR) && QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 \
		UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -L '$(SANITIZE_LABELS)' -j $(JOBS) \
		--output-junit junit.xml

SANITIZE_LABELS := ^(unit|sound)$$
# Only what those tests run is built (the tests, the phone some of them start),
# with Ninja: it builds a list of targets side by side, where make takes them
# one after another. A folder made earlier with another generator is made anew.
# This build uses clang, which compiles it in about two thirds of gcc's time
# (its runtimes come with libclang-rt-14-dev). The ThreadSanitizer build stays
# with gcc: clang 14's runtime fails its own check in a child forked by QProcess.
define ninja_folder
	@grep -qs 'CMAKE_GENERATOR:INTERNAL=Ninja' $(1)/CMakeCache.txt || rm -rf $(1)
endef
# The same for a folder that must be built with clang.
define clang_folder
	$(call ninja_folder,$(1))
	@grep -qs '^CMAKE_CXX_COMPILER:.*clang++' $(1)/CMakeCache.txt || rm -rf $(1)
endef
sanitize-build: deps
	$(call install_missing,$(CLANG_PACKAGES))
	$(call clang_folder,$(SANITIZE_DIR))
	cmake -G Ninja -S . -B $(SANITIZE_DIR) -DCMAKE_BUILD_TYPE=Debug -DSOFTPHONE_SANITIZE=ON $(CLANG_CXX) $(DEV_FLAGS)
	cmake --build $(SANITIZE_DIR) -j $(JOBS) --target $$(python3 tools/test_targets.py $(SANITIZE_DIR) '$(SANITIZE_LABELS)')

# ThreadSanitizer over the code that runs on more than one thread, built in its
# own folder:
#  - the sound card, fed by the media library's ticker while libpulse runs its
#    own thread: tst_tickloop, tst_driftcontrol, tst_pulsestreams (streams opened
#    and closed from several threads), tst_desktopcard (the card on a real ticker);
#  - the program's sounds on their connection to the sound server: tst_pcmsound,
#    tst_soundplayer, tst_pulsesoundoutput, tst_soundoutput (its stress);
#  - the engine adapter where the media threads run, in calls and the tuning
#    wizard's level meter: the tst_engine functions in TSAN_ENGINE.
# Any report fails (halt_on_error).
TSAN_DIR     ?= build-tsan
TSAN_TESTS   := tst_tickloop tst_driftcontrol tst_pulsestreams tst_desktopcard \
	tst_pcmsound tst_soundplayer tst_pulsesoundoutput tst_soundoutput
TSAN_ENGINE  := outgoingCallWithAudioAndDtmf incomingCall soundFollowsTheDesktopsDefault tuningWizardIsHandedTheEngine
# die_after_fork=0: QProcess forks from a process with threads (the test's
# servers and recorders are started so) and the child only execs.
TSAN_OPTIONS := halt_on_error=1 second_deadlock_stack=1 history_size=4 die_after_fork=0 \
	suppressions=$(CURDIR)/tests/tsan.supp
empty :=
space := $(empty) $(empty)
tsan: tsan-build
	$(call install_missing,$(TEST_PACKAGES))
	cd $(TSAN_DIR) && QT_QPA_PLATFORM=offscreen TSAN_OPTIONS="$(TSAN_OPTIONS)" ctest --output-on-failure \
		-j $(JOBS) -R '^($(subst $(space),|,$(TSAN_TESTS)))$$' --output-junit junit.xml
	cd $(TSAN_DIR) && QT_QPA_PLATFORM=offscreen TSAN_OPTIONS="$(TSAN_OPTIONS)" \
		$(CURDIR)/tests/integration/with-pulse.sh tests/rtc/linphone/tst_engine $(TSAN_ENGINE)

tsan-build: deps
	$(call ninja_folder,$(TSAN_DIR))
	cmake -G Ninja -S . -B $(TSAN_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSOFTPHONE_SANITIZE_THREAD=ON $(DEV_FLAGS)
	cmake --build $(TSAN_DIR) -j $(JOBS) --target $(TSAN_TESTS) tst_engine

# clang-tidy over the program's own sources (checks in .clang-tidy, warnings are
# errors), the sources of each library read as one (tools/tidy_units.py).
# The compiler has already held each library to its own include folder (links into
# the build tree); clang-tidy reads the headers from the source root instead, so
# that what it says about a header names the header's own path.
tidy: build
	@$(MAKE) --no-print-directory tidy-sources
# The same on a tree already built (the generated sources are there).
tidy-sources:
	$(call install_missing,clang-tidy)
	mkdir -p $(BUILD_DIR)/tidy
	sed -E 's#-I$(abspath $(BUILD_DIR))/include/[A-Za-z0-9_]+#-I$(CURDIR)#g' $(BUILD_DIR)/compile_commands.json \
		> $(BUILD_DIR)/tidy/compile_commands.json
	python3 tools/tidy_units.py $(BUILD_DIR)/tidy $(CURDIR) $(JOBS) --extra-arg=-Wno-gnu-zero-variadic-macro-arguments

# The layout .clang-format describes: `make format` rewrites the sources to it,
# `make format-check` lists what differs and fails (CI).
FORMAT_SOURCES = git ls-files '*.cpp' '*.h'
format:
	$(call install_missing,clang-format)
	$(FORMAT_SOURCES) | xargs clang-format -i
format-check:
	$(call install_missing,clang-format)
	$(FORMAT_SOURCES) | xargs clang-format --dry-run --Werror

# libFuzzer targets (tests/fuzz), built with clang in their own folder, each run
# for FUZZ_SECONDS from the seeds in tests/fuzz/corpus, as many at once as there
# are cores; any finding fails. New inputs found on the way stay in
# $(FUZZ_DIR)/corpus, the finding itself in $(FUZZ_DIR)/findings.
FUZZ_DIR     ?= build-fuzz
FUZZ_SECONDS ?= 60
# 0: a new random seed each run (a developer's longer search); CI gives a fixed
# one, so the same tree tries the same inputs on every run.
FUZZ_SEED    ?= 0
FUZZ_TARGETS := phonebook history profile sipreply sipstream invite settings
fuzz-build: deps
	$(call install_missing,$(CLANG_PACKAGES))
	$(call clang_folder,$(FUZZ_DIR))
	cmake -G Ninja -S tests/fuzz -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CLANG_CXX)
	cmake --build $(FUZZ_DIR) -j $(JOBS)
fuzz: fuzz-build
	@printf '%s\n' $(FUZZ_TARGETS) | xargs -P $(JOBS) -I{} tests/fuzz/run.sh $(FUZZ_DIR) {} $(FUZZ_SECONDS) $(FUZZ_SEED)

# Unit tests only: no servers, no display.
unit: build
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -L unit -j $(JOBS)

clean:
	rm -rf $(BUILD_DIR)
