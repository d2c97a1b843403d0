#pragma once

#include "utils/errors.h"
#include "utils/json_utils.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace quorvel {

// A stored value exists but holds another type than the reader asked for.
class PreferenceTypeError : public AppException {
public:
    using AppException::AppException;
};

// The device's typed key-value preferences: one JSON file in the application data folder.
// Values are bool, int, double, string or string list; every change is written atomically
// (a crash leaves the old file or the new one, never half of one).
class PreferencesStore {
public:
    enum class ValueType { Bool, Int, Double, String, StringList };

    // Reads filePath when it exists. A file that cannot be read as preferences is moved aside
    // (".corrupt" suffix) so that nothing is lost, and the store starts empty.
    explicit PreferencesStore(QString filePath);

    static QString defaultFilePath();

    QString filePath() const { return _filePath; }

    bool contains(const QString &key) const;
    std::optional<ValueType> typeOf(const QString &key) const;
    QStringList keys() const;

    // Missing key: nullopt. Present with another type: PreferenceTypeError.
    std::optional<bool> getBool(const QString &key) const;
    std::optional<qint64> getInt(const QString &key) const;
    std::optional<double> getDouble(const QString &key) const;
    std::optional<QString> getString(const QString &key) const;
    std::optional<QStringList> getStringList(const QString &key) const;

    // Each write saves the file; false (and a log line) when the file could not be written,
    // in which case the value stays set in memory.
    bool setBool(const QString &key, bool value);
    bool setInt(const QString &key, qint64 value);
    bool setDouble(const QString &key, double value);
    bool setString(const QString &key, const QString &value);
    bool setStringList(const QString &key, const QStringList &value);
    bool remove(const QString &key);
    bool clear();

    // Re-reads the file, dropping what is in memory.
    void reload();

private:
    bool set(const QString &key, Json value);
    bool save();
    const Json *lookup(const QString &key, ValueType expected) const;

    QString _filePath;
    Json _values = Json::object();
};

} // namespace quorvel
