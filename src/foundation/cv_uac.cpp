#include "cv_uac.h"

#include <memory>

#include <QFile>
#include <QDebug>
#include <QLocale>
#include <QPointer>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "com_settings.h"
#include "cv_utils_state.h"
#include "hv_utils_checked.h"
#include "hv_utils_ui.h"
#include "ui_service.h"

namespace cv_uac {
namespace {

constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;
// Iteration counts read from a store are kept within these bounds, so that a damaged value
// can neither make a check trivial nor stall the program.
constexpr int kMinIterations = 1000;
constexpr int kMaxIterations = 10000000;

QByteArray Pbkdf2(const QString& password, const QByteArray& salt, int iterations)
{
    const QByteArray pass = password.toUtf8();
    QByteArray out(kHashBytes, '\0');
    if (PKCS5_PBKDF2_HMAC(pass.constData(), int(pass.size()), reinterpret_cast<const unsigned char*>(salt.constData()),
                          int(salt.size()), iterations, EVP_sha256(), kHashBytes,
                          reinterpret_cast<unsigned char*>(out.data()))
        != 1)
        return QByteArray();
    return out;
}

struct ParsedHash {
    int iterations = 0;
    QByteArray salt;
    QByteArray hash;
};

bool ParseHash(const QString& stored, ParsedHash& out)
{
    const QString prefix = QLatin1String(kHashPrefix);
    if (!stored.startsWith(prefix))
        return false;
    const QStringList parts = stored.mid(prefix.size()).split(QLatin1Char('$'));
    if (parts.size() != 3)
        return false;
    bool ok = false;
    out.iterations = parts[0].toInt(&ok);
    if (!ok || out.iterations < kMinIterations || out.iterations > kMaxIterations)
        return false;
    const auto decode = [](const QString& s, QByteArray& bytes, int size) {
        auto r = QByteArray::fromBase64Encoding(s.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        bytes = r.decoded;
        return bool(r) && bytes.size() == size;
    };
    return decode(parts[1], out.salt, kSaltBytes) && decode(parts[2], out.hash, kHashBytes);
}

} // namespace

QString HashPassword(const QString& password)
{
    QByteArray salt(kSaltBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), kSaltBytes) != 1)
        throw std::runtime_error("no random numbers for the password salt");
    const QByteArray hash = Pbkdf2(password, salt, kHashIterations);
    if (hash.isEmpty())
        throw std::runtime_error("password hashing failed");
    return QLatin1String(kHashPrefix) + QString::number(kHashIterations) + QLatin1Char('$')
           + QString::fromLatin1(salt.toBase64()) + QLatin1Char('$') + QString::fromLatin1(hash.toBase64());
}

bool IsPasswordHash(const QString& stored)
{
    ParsedHash h;
    return ParseHash(stored, h);
}

bool CheckPassword(const QString& stored, const QString& password)
{
    ParsedHash h;
    if (!ParseHash(stored, h))
        return stored == password;
    const QByteArray computed = Pbkdf2(password, h.salt, h.iterations);
    return computed.size() == kHashBytes && CRYPTO_memcmp(computed.constData(), h.hash.constData(), kHashBytes) == 0;
}

bool HasNoPassword(const QString& stored)
{
    return CheckPassword(stored, QString());
}

bool DSPManagerUACCallback()
{
    return UAC::HasPerm(ucDSP, true);
}

} // namespace cv_uac

namespace {

struct UACState {
    std::unique_ptr<TUACUsersClass> users;
    QPointer<TUACUser> current;
    platform::MessageWindow::Handle mainWindow;
    // Why the store could not be read whole (empty: it was read whole, or there was none).
    QString storeError;
};

UACState& state()
{
    static UACState s;
    return s;
}

TUACUsersClass* usersObject()
{
    UACState& s = state();
    if (!s.users) {
        s.users = std::make_unique<TUACUsersClass>();
        s.users->setObjectName(QStringLiteral("UACUsers"));
    }
    return s.users.get();
}

QString Scramble(QString text)
{
    for (QChar& c : text)
        c = QChar(char16_t(c.unicode() ^ cv_uac::kScrambleKey));
    return text;
}

bool SameUserName(const QString& a, const QString& b)
{
    const QLocale locale;
    return locale.toLower(a) == locale.toLower(b);
}

// Hashes a clear password in place; false when hashing is not possible (the value stays).
bool HashIfClear(TUACUser* user)
{
    if (cv_uac::IsPasswordHash(user->Password))
        return true;
    try {
        user->Password = cv_uac::HashPassword(user->Password);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void MakeCurrent(TUACUser* user)
{
    state().current = user;
    state().mainWindow.send(platform::msg::WM_USER_RIGHTS_CHANGED, 0, 0);
    UAC::WriteDeniedModules(false);
}

} // namespace

TUACUsers* UAC::Users()
{
    return usersObject()->Users();
}

TUACUser* UAC::CurrentUser()
{
    return state().current.data();
}

TUACUser* UAC::EffectiveUser()
{
    TUACUser* user = CurrentUser();
    if (!user && Users()->Count() == 1) {
        // A single account is in effect without a login only while no login is required.
        const TSystemIni* sys = com_settings::SystemIni();
        if (!sys || !sys->RequireLogin)
            user = Users()->GetItem(0);
    }
    return user;
}

bool UAC::HasPerm(TUACPerm Perm, bool ShowMessage)
{
    const TUACUser* user = EffectiveUser();
    const bool granted = user && (user->Permissions & (TUACPerms(Perm) | ucAdmin));
    if (!granted && ShowMessage)
        hv_utils::MyMessageBox(QStringLiteral("You do not have permission to perform this action."),
                               QStringLiteral("UAC"), ui::MB_OK | ui::MB_ICONWARNING);
    return granted;
}

bool UAC::Login(const QString& L, const QString& P, bool* ANoPassword)
{
    if (ANoPassword)
        *ANoPassword = false;
    const TSystemIni* sys = com_settings::SystemIni();
    const bool required = sys && sys->RequireLogin;
    TUACUsers* users = Users();
    for (int i = 0; i < users->Count(); ++i) {
        TUACUser* user = users->GetItem(i);
        if (!SameUserName(user->Username, L) || !cv_uac::CheckPassword(user->Password, P))
            continue;
        // The empty password matched: the account has none.
        if (required && P.isEmpty() && i > 0) {
            if (ANoPassword)
                *ANoPassword = true;
            continue;
        }
        // A clear value is accepted this once; from now on the hash is checked.
        HashIfClear(user);
        MakeCurrent(user);
        return true;
    }
    return false;
}

bool UAC::LoginDefaultUser()
{
    const TSystemIni* sys = com_settings::SystemIni();
    if (sys && sys->RequireLogin)
        return false;
    TUACUsers* users = Users();
    for (int i = 0; i < users->Count(); ++i)
        if (users->GetItem(i)->DefaultUser) {
            MakeCurrent(users->GetItem(i));
            return true;
        }
    return false;
}

void UAC::ReadUsers()
{
    TUACUsersClass* obj = usersObject();
    UACState& st = state();
    st.current = nullptr;
    st.storeError.clear();
    obj->Users()->Clear();
    const TSystemIni* sys = com_settings::SystemIni();
    if (sys && !sys->Settings.isEmpty()) {
        try {
            hv_persist::TextToComponent(obj, Scramble(sys->Settings).toUtf8());
        } catch (const EStreamError& e) {
            // the users completed before the damage are kept
            st.storeError = QString::fromUtf8(e.what());
        }
    } else if (sys && !sys->ReadSuccessful) {
        // system.ini could not be read whole: the store may have been lost with it
        st.storeError = sys->ReadErrorText;
    }
    TUACUsers* users = obj->Users();
    if (!st.storeError.isEmpty()) {
        qWarning().noquote() << QStringLiteral("The user list in system.ini is damaged (%1): %2 user(s) read. It "
                                               "needs repair; until then it is not saved over.")
                                    .arg(st.storeError)
                                    .arg(users->Count());
    }
    if (users->Count() == 0) {
        if (!st.storeError.isEmpty() && sys && sys->RequireLogin) {
            // No password-less administrator in place of a store that could not be read:
            // nobody can log in and no right is granted until the store is repaired.
            qWarning().noquote() << QStringLiteral("No user could be read while a login is required: "
                                                   "no rights until the user list is repaired.");
        } else {
            TUACUser* admin = users->Add();
            admin->Username = QStringLiteral("Admin");
            admin->Permissions = ucAdmin;
        }
    }
    if (users->Count() != 1 || (sys && sys->RequireLogin))
        WriteDeniedModules(true);
}

QString UAC::StoreError()
{
    return state().storeError;
}

void UAC::WriteUsers()
{
    TSystemIni* sys = com_settings::SystemIni();
    if (!sys)
        return;
    // A damaged store stays as it was, so that the users it could not give back are not
    // overwritten by the few that were read.
    if (!state().storeError.isEmpty())
        return;
    TUACUsersClass* obj = usersObject();
    TUACUsers* users = obj->Users();
    for (int i = 0; i < users->Count(); ++i)
        if (!HashIfClear(users->GetItem(i))) {
            // Never store a clear password: keep the store as it was.
            hv_utils::ErrorMessageBox(QStringLiteral("The user list could not be stored: password hashing failed."));
            return;
        }
    sys->Settings = Scramble(QString::fromUtf8(hv_persist::ComponentToText(obj)));
}

void UAC::WriteDeniedModules(bool AllDenied)
{
    QByteArray text;
    if (AllDenied || !HasPerm(ucPlGen, false))
        text += "pd1\r\n";
    if (AllDenied || !HasPerm(ucAds, false))
        text += "pd2\r\n";
    if (AllDenied || !HasPerm(ucLibrary, false))
        text += "pd3\r\n";
    // The station's other programs take their rights from this file: a failed write keeps
    // the old file and is said in the event log (no box: the start or a login goes on).
    const QString fn = com_settings::GetPTempFileName();
    if (const QString error = hv_utils::WriteFileAtomic(fn, text); !error.isEmpty())
        cv_utils::ReportPlaybackError(QStringLiteral("Unable to write %1 (%2)").arg(fn, error));
}

void UAC::SetMainWindow(const platform::MessageWindow::Handle& Handle)
{
    state().mainWindow = Handle;
}

void UAC::UnitFinal()
{
    UACState& s = state();
    const TSystemIni* sys = com_settings::SystemIni();
    if (Users()->Count() < 2 && !(sys && sys->RequireLogin))
        QFile::remove(com_settings::GetPTempFileName());
    else
        WriteDeniedModules(true);
    s.current = nullptr;
    s.users.reset();
}
