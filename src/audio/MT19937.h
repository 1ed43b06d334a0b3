// The Mersenne Twister (MT19937) generator shared by every track selector and by the
// playlist shuffle. One process-wide instance, seeded once from the high-resolution clock;
// a lock makes it safe to draw from several threads.
#pragma once
#include <QtGlobal>

namespace MT19937 {

// Re-seeds the shared generator with the standard MT19937 initialisation.
void Seed(quint32 ASeed);
// The next 32-bit output.
quint32 NextUInt32();
// A random fraction in [0, 1) with 53 bits of precision (two outputs).
double RandomFraction();
// A whole number from 0 to n - 1 (0 when n <= 0): the whole part of n times RandomFraction.
qint64 RandomInt(qint64 n);

} // namespace MT19937
