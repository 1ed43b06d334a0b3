#!/usr/bin/env python3
# Writes the WM_COPYDATA record fixtures with struct, independently of the program's encoder.
# Run from this folder: python3 make_records.py
import struct


def text(s, units):
    b = s.encode('utf-16-le')
    assert len(b) <= units * 2
    return b + b'\0' * (units * 2 - len(b))


# CD_LOAD_AD_EVENTS ($8089, 2052 bytes): FileName 1025 units, ReplaceOld, one padding byte.
with open('load_ad_events.bin', 'wb') as f:
    f.write(struct.pack('<2050sBx', text('/srv/ads/Spots \u00e4\u00f6\u00fc \U0001F4FB.sdl', 1025), 1))

# CD_SCHEDULE_LIBRARY_UPDATE ($80D0, 4120 bytes): Days 7 bytes, padding, Time double,
# Command 2049 units, six padding bytes. Monday to Friday, 2025-03-14 04:30.
with open('schedule_library_update.bin', 'wb') as f:
    f.write(struct.pack('<7sxd4098s6x', b'0111110', 45730.1875,
                        text('makelibrary -u -s|/srv/music/Rock|', 2049)))

# CD_NEW_EVENT_TEXT ($80DF, 2052 bytes): Text 1025 units, two padding bytes.
with open('new_event_text.bin', 'wb') as f:
    f.write(struct.pack('<2050s2x', text('play /srv/news/top of the hour.mp3', 1025)))

# The same record with a text that fills its field: no terminator.
with open('new_event_text_full.bin', 'wb') as f:
    f.write(struct.pack('<2050s2x', ('ab' * 512 + 'Z').encode('utf-16-le')))
