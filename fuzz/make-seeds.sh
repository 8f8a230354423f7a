#!/usr/bin/env bash
# Writes the fuzzer's seed corpus into the folder given: one small file per command shape (a
# valid frame with a payload each reader accepts) and a few invalid streams.
set -euo pipefail
dir=$1
mkdir -p "$dir"

# Bytes are built as printf escapes (\xHH), four characters a byte.
i32() { local v=$(( $1 & 0xFFFFFFFF )); printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((v & 255)) $((v >> 8 & 255)) $((v >> 16 & 255)) $((v >> 24 & 255)); }
byte() { printf '\\x%02x' $(( $1 & 255 )); }
# A counted byte array: arr 0x6B 0x6C
arr() { i32 $#; local b; for b in "$@"; do byte "$b"; done; }
# protocol, tx flags, service-id offset, data bytes...
tx() { i32 "$1"; i32 "$2"; i32 "$3"; shift 3; arr "$@"; }
# channel id, logical ids...
target() { i32 "$1"; shift; i32 $#; local id; for id in "$@"; do i32 "$id"; done; }
frame() { local op=$1 payload=${2:-}; printf '\\xfe%s%s%s%s\\x21' "$(i32 "$op")" "$(i32 $(( ~op )))" "$(i32 $(( ${#payload} / 4 )))" "$payload"; }
seed() { printf '%b' "$2" >"$dir/$1"; }

msg=$(tx 6 0x40 4 0 0 7 0xE0 0x3E 0)
seed open "$(frame 2)"
seed connect "$(frame 4 "$(i32 6)$(i32 0x100)$(i32 500000)")"
seed disconnect "$(frame 5 "$(i32 3)")"
seed logical-connect "$(frame 6 "$(i32 2)$(i32 0x40)$(i32 0x40)$(i32 0)$(arr 0 0 7 0xE0 0)$(arr 0 0 7 0xE8 0)")"
seed write-message "$(frame 9 "$(target 3 11)${msg}$(i32 100)$(i32 3)")"
seed read-messages "$(frame 10 "$(target 3)$(i32 6)$(i32 250)$(i32 10)")"
seed filter-flow-control "$(frame 11 "$(i32 3)$(i32 3)$(byte 1)$(tx 6 0 0 0xFF 0xFF)$(tx 6 0 0 7 0xE8)$(tx 6 0x40 0 7 0xE0)")"
seed filter-pass "$(frame 11 "$(i32 3)$(i32 1)$(byte 0)$(tx 6 0 0 0xFF 0xFF)$(tx 6 0 0 7 0xE8)")"
seed stop-filter "$(frame 12 "$(i32 3)$(i32 77)")"
seed clear-rx "$(frame 15 "$(target 3 11 12)")"
seed read-config "$(frame 16 "$(i32 3)$(i32 2)$(i32 1)$(i32 0x8001)")"
seed set-config "$(frame 17 "$(i32 3)$(i32 2)$(i32 1)$(i32 500000)$(i32 3)$(i32 1)")"
seed five-baud "$(frame 19 "$(i32 3)$(byte 0x33)")"
seed fast-init "$(frame 20 "$(i32 3)$(tx 4 0 1 0x81 0x10 0xF1 0x81)")"
seed functional "$(frame 21 "$(i32 3)$(arr 0x6B 0x6C)")"
seed periodic "$(frame 23 "$(i32 3)${msg}$(i32 1000)")"
seed back-to-back "$(frame 8)$(frame 18)$(frame 3)"
seed stray-then-open '\x00\x21'"$(frame 2)"
seed oversized '\xfe'"$(i32 9)$(i32 $(( ~9 )))$(i32 8193)"'\xfe\x02\x00\x00\x00'
