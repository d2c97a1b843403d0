/*
 * Keeps typed preferences as one JSON object in memory and mirrors it in a file. The constructor
 * fills the object through reload; afterwards reads are answered from memory alone. The typed
 * getters go through lookup, which throws when the stored type differs from the one asked for. The
 * setters go through set, and every change to the object ends in save, which rewrites the whole
 * file and returns false on failure.
 */
#include "platform/preferences_store.h"

#include "utils/app_log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace quorvel {

namespace {

// Numbers are told apart by how they are stored: 2 is an int, 2.0 a double. An empty array passes
// as a string list, since all_of holds for no elements. Null, objects and mixed arrays have no
// type.
std::optional<PreferencesStore::ValueType> typeOfValue(const Json &value) {
    using VT = PreferencesStore::ValueType;
    if (value.is_boolean()) {
        return VT::Bool;
    }
    if (value.is_number_integer()) {
        return VT::Int;
    }
    if (value.is_number_float()) {
        return VT::Double;
    }
    if (value.is_string()) {
        return VT::String;
    }
    if (value.is_array() && std::all_of(value.begin(), value.end(), [](const Json &v) { return v.is_string(); })) {
        return VT::StringList;
    }
    return std::nullopt;
}

const char *typeName(PreferencesStore::ValueType type) {
    switch (type) {
    case PreferencesStore::ValueType::Bool:
        return "bool";
    case PreferencesStore::ValueType::Int:
        return "int";
    case PreferencesStore::ValueType::Double:
        return "double";
    case PreferencesStore::ValueType::String:
        return "String";
    case PreferencesStore::ValueType::StringList:
        return "List<String>";
    }
    // Reached only with a value outside the enum.
    return "?";
}

// A value the lookup found, read as T; none when it found nothing.
template <typename T> std::optional<T> preferenceValueAs(const Json *value) {
    return value ? std::optional<T>(value->get<T>()) : std::nullopt;
}

} // namespace

PreferencesStore::PreferencesStore(QString filePath) : _filePath(std::move(filePath)) {
    reload();
}

QString PreferencesStore::defaultFilePath() {
    // Qt builds this folder from the organization and application names, so those must be set
    // before the call.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("preferences.json"));
}

void PreferencesStore::reload() {
    // Emptied first, so each early return below leaves an empty store rather than old values.
    _values = Json::object();
    QFile file(_filePath);
    if (!file.exists()) {
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        appLog(QStringLiteral("[PreferencesStore] cannot read %1: %2").arg(_filePath, file.errorString()));
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    auto parsed = json::tryParse(bytes);
    if (parsed && parsed->is_object()) {
        // Values of a type the store does not know are dropped rather than failing every read.
        for (auto it = parsed->begin(); it != parsed->end(); ++it) {
            if (typeOfValue(it.value())) {
                // Entries left out here also disappear from the file at the next save, which
                // writes only _values.
                _values[it.key()] = it.value();
            }
        }
        return;
    }
    // Valid JSON that is not an object ends here too. The file is moved aside so that the next
    // save does not replace it, and the milliseconds keep the names of several such files apart.
    const QString aside =
        _filePath + QStringLiteral(".corrupt-") + QString::number(QDateTime::currentMSecsSinceEpoch());
    QFile::rename(_filePath, aside);
    appLog(QStringLiteral("[PreferencesStore] unreadable preferences moved to %1").arg(aside));
}

bool PreferencesStore::contains(const QString &key) const {
    return _values.contains(key.toStdString());
}

std::optional<PreferencesStore::ValueType> PreferencesStore::typeOf(const QString &key) const {
    const auto it = _values.find(key.toStdString());
    if (it == _values.end()) {
        return std::nullopt;
    }
    return typeOfValue(*it);
}

QStringList PreferencesStore::keys() const {
    QStringList out;
    for (auto it = _values.begin(); it != _values.end(); ++it) {
        out.push_back(QString::fromStdString(it.key()));
    }
    return out;
}

const Json *PreferencesStore::lookup(const QString &key, ValueType expected) const {
    const auto it = _values.find(key.toStdString());
    if (it == _values.end()) {
        return nullptr;
    }
    const auto actual = typeOfValue(*it);
    // An empty type differs from every expected one, so it throws too. Nothing is converted: a
    // stored 2 read through getDouble throws, because it is an int.
    if (actual != expected) {
        throw PreferenceTypeError(QStringLiteral("preference \"%1\" holds %2, not %3")
                                      .arg(key, QString::fromLatin1(actual ? typeName(*actual) : "unknown"),
                                           QString::fromLatin1(typeName(expected))));
    }
    // Points into _values, so it holds only until the next change; the getters copy the value out
    // at once.
    return &*it;
}

std::optional<bool> PreferencesStore::getBool(const QString &key) const {
    return preferenceValueAs<bool>(lookup(key, ValueType::Bool));
}

std::optional<qint64> PreferencesStore::getInt(const QString &key) const {
    return preferenceValueAs<qint64>(lookup(key, ValueType::Int));
}

std::optional<double> PreferencesStore::getDouble(const QString &key) const {
    return preferenceValueAs<double>(lookup(key, ValueType::Double));
}

std::optional<QString> PreferencesStore::getString(const QString &key) const {
    return preferenceValueAs<QString>(lookup(key, ValueType::String));
}

std::optional<QStringList> PreferencesStore::getStringList(const QString &key) const {
    return preferenceValueAs<QStringList>(lookup(key, ValueType::StringList));
}

// Memory changes before the file: after a false result the new value is still read back from this
// store and goes out with the next successful save, unless reload comes first.
bool PreferencesStore::set(const QString &key, Json value) {
    _values[key.toStdString()] = std::move(value);
    return save();
}

bool PreferencesStore::setBool(const QString &key, bool value) {
    return set(key, value);
}
bool PreferencesStore::setInt(const QString &key, qint64 value) {
    return set(key, value);
}
bool PreferencesStore::setDouble(const QString &key, double value) {
    return set(key, Json(value));
}
bool PreferencesStore::setString(const QString &key, const QString &value) {
    return set(key, value);
}
bool PreferencesStore::setStringList(const QString &key, const QStringList &value) {
    return set(key, value);
}

bool PreferencesStore::remove(const QString &key) {
    // Nothing changed, so the file is left alone and the call counts as a success.
    if (_values.erase(key.toStdString()) == 0) {
        return true;
    }
    return save();
}

bool PreferencesStore::clear() {
    // The file stays in place and then holds an empty object.
    _values = Json::object();
    return save();
}

bool PreferencesStore::save() {
    const QFileInfo info(_filePath);
    // Creates the folder on first use; a failure here shows up as a failed open below.
    QDir().mkpath(info.absolutePath());
    QSaveFile file(_filePath);
    if (!file.open(QIODevice::WriteOnly)) {
        appLog(QStringLiteral("[PreferencesStore] cannot write %1: %2").arg(_filePath, file.errorString()));
        return false;
    }
    // Doubles keep a decimal point in the file, so 2.0 reads back as a double, not an int.
    file.write(json::dump(_values));
    // Puts the new file in place of the old one only now, so an interrupted save leaves the old
    // content. It also fails if the write above failed, so that result needs no check of its own.
    if (!file.commit()) {
        appLog(QStringLiteral("[PreferencesStore] cannot save %1: %2").arg(_filePath, file.errorString()));
        return false;
    }
    return true;
}

} // namespace quorvel
