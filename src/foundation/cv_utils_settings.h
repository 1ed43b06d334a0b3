// Service routines that read the settings (namespace cv_utils): local date texts in the
// profile's clock format, encoder names, the sound layer's proxies and the no-sound check.
#pragma once
#include <QString>

namespace cv_utils {

// A stored "yyyy-mm-dd hh:nn[:ss]" text in the user's short date followed by "hh:mm:ss" when
// the current profile's Clock24h is on, else by the locale's long time; a text that does not
// parse comes back unchanged.
QString FormatDateText(const QString& S);

// "MP3", "OGG", "AAC", "AAC+", "FLAC", "OPUS", "WMA" for 0..6, then the names of the
// user-defined encoders of the player settings; empty for any other index.
QString GetEncoderName(int Index);

// Hands the system settings' InetStreamProxy (network streams) and BroadcastProxy (casting)
// to the sound layer as 8-bit texts; an empty setting means no proxy.
void ApplyProxySettings();

// Both of the first two output slots of the system settings play to no sound card: device
// index 0 with the plain method, or the method "none" (-1).
bool IsNoSoundOutput();

} // namespace cv_utils
