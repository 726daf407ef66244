#!/usr/bin/env bash
# Generates the sample audio that the first start copies into the user's
# documents folder: a few chimes and tones made with sox, short spoken
# jingles made with espeak-ng and short stingers for the button player, as
# WAV, MP3 and Ogg Vorbis, a second to a few seconds each.
#
# Usage: make-samples.sh <output folder> <work folder>
set -euo pipefail

out=$1
work=$2
rm -rf "$work"
mkdir -p "$work" "$out/jingles" "$out/tones" "$out/stingers"

rate=44100
fmt=(-r "$rate" -c 2 -b 16)

# note <file> <pitch> <delay s> <length s>: a plucked note that dies away
note() {
    sox -V1 -q -n "${fmt[@]}" "$1" synth "$4" pluck "$2" fade q 0.005 "$4" "$(awk "BEGIN { print $4 * 0.8 }")" \
        pad "$3" 0
}

# The three-note chime that opens and closes the jingles.
note "$work/n1.wav" C5 0    2
note "$work/n2.wav" E5 0.18 2
note "$work/n3.wav" G5 0.36 2
sox -V1 -q -m "$work/n1.wav" "$work/n2.wav" "$work/n3.wav" "$work/chime.wav" norm -3
# The same chime falling, for the end of a break.
note "$work/m1.wav" G5 0    2
note "$work/m2.wav" E5 0.18 2
note "$work/m3.wav" C5 0.36 2
sox -V1 -q -m "$work/m1.wav" "$work/m2.wav" "$work/m3.wav" "$work/chime-down.wav" norm -3

# speak <file> <text>: the text spoken at the chime's sample format
speak() {
    espeak-ng -v en-gb -s 150 -p 45 -w "$work/voice.wav" "$2"
    sox -V1 -q "$work/voice.wav" "${fmt[@]}" "$1" norm -3 pad 0.1 0.3
}

speak "$work/welcome.wav" "Welcome to the show."
speak "$work/station.wav" "You are listening to Veltamo."
speak "$work/break.wav" "We will be right back after the break."

sox -V1 -q "$work/chime.wav" "$work/welcome.wav" "$out/jingles/Welcome.mp3"
sox -V1 -q "$work/station.wav" "$work/chime.wav" "$out/jingles/Station ID.ogg"
sox -V1 -q "$work/break.wav" "$work/chime-down.wav" "$out/jingles/Back after the break.wav"

cp "$work/chime.wav" "$out/tones/Chime.wav"
sox -V1 -q -n "${fmt[@]}" "$out/tones/Test tone 1 kHz.ogg" synth 3 sine 1000 gain -12 fade 0.01 3 0.01
sox -V1 -q -n "${fmt[@]}" "$out/tones/Sweep.mp3" synth 4 sine 100-4000 gain -9 fade 0.05 4 0.2

# Stingers: short tones for the sample show's buttons.
sox -V1 -q -n "${fmt[@]}" "$out/stingers/Rise.wav" synth 1.2 sine 200-1600 gain -9 fade 0.02 1.2 0.3
sox -V1 -q -n "${fmt[@]}" "$out/stingers/Drop.ogg" synth 1.2 sine 1600-200 gain -9 fade 0.02 1.2 0.3
note "$work/f1.wav" C4 0    1.5
note "$work/f2.wav" G4 0.12 1.5
note "$work/f3.wav" C5 0.24 1.5
note "$work/f4.wav" E5 0.36 1.5
sox -V1 -q -m "$work/f1.wav" "$work/f2.wav" "$work/f3.wav" "$work/f4.wav" "$out/stingers/Fanfare.mp3" norm -3
note "$out/stingers/Bell.wav" A5 0 1.5
