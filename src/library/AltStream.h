// The additional-information stream of a file: a name ending ":corvantainfo" stands for the
// extended attribute "user.corvantainfo" of the file without the suffix. The attribute holds
// the whole APEv2 tag. A missing attribute is a missing own container (reads give an empty
// tag); any refusal of the file system (ENOTSUP, ENOSPC, E2BIG, EPERM...) fails the write.
#pragma once
#include <QString>
#include <functional>
#include <memory>

class TTagContainer;

namespace AltStream {

inline constexpr const char* kAttributeName = "user.corvantainfo";

// True when the name addresses a stream (ends with APETag::AddInfoStreamSuffix).
bool IsStreamName(const QString& name);
// The file that carries the stream: the name without the suffix.
QString OwnerFile(const QString& name);
// Whether the stream exists (the attribute is present on the owner file).
bool Exists(const QString& name);
// Removes the stream (the attribute); true when it is gone (or was never there).
bool Remove(const QString& name);
// The container for a stream name; null for any other name.
std::unique_ptr<TTagContainer> Open(const QString& name);
// Installs the container for stream names in the APEv2 unit (idempotent).
void Install();

// Tests only: called before every attribute write or removal with the owner file; a non-zero result is
// taken as the errno of a refused write (ENOTSUP, ENOSPC, E2BIG...). Empty: no injection.
using TWriteFault = std::function<int(const QString& ownerFile)>;
void SetWriteFault(TWriteFault fault);

} // namespace AltStream
