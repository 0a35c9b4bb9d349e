/*
 * Decides which settings.cfg belongs to this run, then reads the language and theme from it and
 * writes them back. CurrentSettingsContext collects the folders and the user,
 * ResolveSettingsPlaces turns them into a path to read, one to write and perhaps a fallback, and
 * loading and saving work on those paths alone. An empty path means that there is no such place:
 * the helpers pass it on, reading then keeps the start values and writing reports failure. No
 * state is kept here between calls.
 */
#include "settings.h"

#include "app/program_system.h"

#include <QByteArray>
#include <QString>
#include <QStringConverter>
#include <QStringDecoder>

#include <charconv>

namespace Quorvantilexis {
namespace {

constexpr const char* kFileName = "settings.cfg";

QString Decode(std::string_view bytes) {
    const QByteArrayView data(bytes.data(), static_cast<qsizetype>(bytes.size()));
    // A mark of UTF-16 or UTF-32 is honoured as well: an editor may have
    // saved the file that way.
    const auto marked = QStringConverter::encodingForData(data);
    // Without a mark the text is taken as UTF-8. The decoder drops a leading mark, which would
    // otherwise stick to the first key and keep it from matching.
    QStringDecoder decoder(marked.value_or(QStringConverter::Utf8));
    return decoder.decode(data);
}

bool Same(const QString& a, const char* b) { return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0; }

std::string Parent(const std::string& path) {
    const size_t slash = path.rfind('/');
    // "/opt/app/run" gives "/opt/app"; "/run" and a name without a slash give the empty string.
    return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

std::string UserFile(const std::string& configHome) {
    // An empty folder stays empty, or the result would be a path at the root of the file system.
    return configHome.empty() ? std::string() : configHome + "/Quorvantilexis/" + kFileName;
}

std::string ConfigHomeOf(const std::optional<std::string>& home) {
    return home && !home->empty() ? *home + "/.config" : std::string();
}

bool WriteWithFolder(const std::string& path, const std::string& text) {
    if (path.empty()) return false;
    const std::string folder = Parent(path);
    // The result is not needed: if the folder is missing, ReplaceFile cannot create its temporary
    // file and returns false.
    if (!folder.empty()) System::MakeFolders(folder);
    return System::ReplaceFile(path, text);
}

}  // namespace

SettingsValues ParseSettings(std::string_view bytes, SettingsValues values) {
    const QString text = Decode(bytes);
    qsizetype start = 0;
    while (start <= text.size()) {
        qsizetype end = start;
        while (end < text.size() && text[end] != u'\r' && text[end] != u'\n') ++end;
        const QString line = text.mid(start, end - start);
        // Steps over CR LF as one line end. At the end of the text it still adds 1, which ends the
        // loop: "Style=light\r\n" has 13 characters, so start goes 0, 13, 14.
        start = end + (end + 1 < text.size() && text[end] == u'\r' && text[end + 1] == u'\n' ? 2 : 1);

        const qsizetype equals = line.indexOf(u'=');
        // Skips lines without an equals sign and lines with nothing before it.
        if (equals <= 0) continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        // A known key always sets its flag, whatever the start value was: "Language=fr" or an
        // empty value selects Vietnamese, even after an earlier "Language=en".
        if (Same(key, "Language")) values.vietnamese = !Same(value, "en");
        else if (Same(key, "Style")) values.dark = !Same(value, "light");
    }
    return values;
}

std::string FormatSettings(const SettingsValues& values) {
    return std::string("Language=") + (values.vietnamese ? "vi" : "en") + "\r\nStyle=" +
           (values.dark ? "dark" : "light") + "\r\n";
}

SettingsContext CurrentSettingsContext() {
    SettingsContext context;
    const std::string program = System::ExecutablePath();
    context.programFolder = Parent(program);

    const unsigned self = System::EffectiveUser();
    // PKEXEC_UID counts only when the process runs as root, because any user can set that
    // variable.
    if (self == 0) {
        if (const auto invoker = System::Environment("PKEXEC_UID")) {
            unsigned user = 0;
            const auto [end, error] = std::from_chars(invoker->data(), invoker->data() + invoker->size(), user);
            // The whole text has to be a number: "1000" is accepted, "1000x" stops early and "-1"
            // does not parse. User 0 is refused, so root started by root is an ordinary run.
            if (error == std::errc() && end == invoker->data() + invoker->size() && user != 0) {
                context.elevated = true;
                context.invokingUser = user;
            }
        }
    }
    if (context.elevated) {
        // Nothing of the invoking user's environment is trusted here: both
        // folders come from the user database.
        context.ownConfigHome = ConfigHomeOf(System::HomeOf(self));
        context.readerConfigHome = ConfigHomeOf(System::HomeOf(context.invokingUser));
        return context;
    }
    const auto xdg = System::Environment("XDG_CONFIG_HOME");
    // Relative paths are refused here and for HOME, since they would depend on the current folder.
    // The user database is the last resort.
    if (xdg && !xdg->empty() && (*xdg)[0] == '/') {
        context.ownConfigHome = *xdg;
    } else {
        auto home = System::Environment("HOME");
        if (!home || home->empty() || (*home)[0] != '/') home = System::HomeOf(self);
        context.ownConfigHome = ConfigHomeOf(home);
    }
    context.readerConfigHome = context.ownConfigHome;
    return context;
}

std::string OwnUserSettingsFile(const SettingsContext& context) { return UserFile(context.ownConfigHome); }

SettingsPlaces ResolveSettingsPlaces(const SettingsContext& context) {
    const std::string programFile = context.programFolder.empty() ? std::string()
                                                                   : context.programFolder + "/" + kFileName;
    const auto facts = programFile.empty() ? std::nullopt : System::Inspect(programFile);
    SettingsPlaces places;
    if (context.elevated) {
        // Inspect does not follow links, so a link in the program folder is not regular and the
        // user's file is read instead.
        const bool theirs = facts && facts->regular && facts->owner == context.invokingUser;
        places.read = theirs ? programFile : UserFile(context.readerConfigHome);
        places.write = UserFile(context.ownConfigHome);
        return places;
    }
    if (facts && facts->regular && facts->writable) {
        places.read = places.write = programFile;
        // ReplaceFile creates a new file beside the old one, so saving can fail in a folder closed
        // to this user even though the file itself is writable. The fallback covers that case.
        places.fallback = UserFile(context.ownConfigHome);
    } else {
        places.read = places.write = UserFile(context.ownConfigHome);
    }
    return places;
}

SettingsValues LoadSettingsFrom(const SettingsPlaces& places, SettingsValues start) {
    if (places.read.empty()) return start;
    const auto bytes = System::ReadSmallFile(places.read, kMaxSettingsBytes);
    return bytes ? ParseSettings(*bytes, start) : start;
}

bool SaveSettingsTo(const SettingsPlaces& places, const SettingsValues& values) {
    const std::string text = FormatSettings(values);
    return WriteWithFolder(places.write, text) || WriteWithFolder(places.fallback, text);
}

}  // namespace Quorvantilexis
