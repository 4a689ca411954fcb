# Sanitizer settings for the runs of scripts/test.sh and scripts/fuzz.sh;
# sourced, not run. Leaks are reported, and only those inside system
# libraries are suppressed (scripts/lsan.supp).
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=0:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$here/lsan.supp:print_suppressions=0"
# No session bus: Qt's D-Bus probing is what leaks inside libdbus.
export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent
