// The users store: the stored value of the system setting `Settings`, read into the user
// list the way the program reads it at start-up.
// fuzz-cap: none
#include "fuzz_common.h"

#include "com_settings.h"
#include "cv_uac.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Init();
    static bool created = (com_settings::CreateGlobalSettings(), true);
    (void)created;
    com_settings::SystemIni()->Settings = fuzz::Text(data, size);
    UAC::ReadUsers();
    quint64 sum = 0; // unsigned: wraps without harm
    TUACUsers* users = UAC::Users();
    for (int i = 0; i < users->Count(); ++i) {
        const TUACUser* u = users->Items(i);
        sum += u->Username.size() + u->DefaultUser + quint64(u->Permissions.toInt());
        sum += cv_uac::IsPasswordHash(u->Password);
        sum += cv_uac::CheckPassword(u->Password, QStringLiteral("secret"));
    }
    sum += UAC::HasPerm(cv_uac_types::ucAdmin, false);
    volatile quint64 sink = sum;
    (void)sink;
    return 0;
}
