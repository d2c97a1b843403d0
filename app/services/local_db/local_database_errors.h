#pragma once

#include "utils/errors.h"

namespace quorvel {

// An account's database file cannot be used. The code says why; screens map it to a text.
class LocalDatabaseException : public AppException {
public:
    enum class Code {
        // A newer version of the application wrote the file; this one must not touch it.
        newerSchema,
        // The file is not a database or is damaged; it was moved to movedAsideTo().
        corruptFile,
        // The SQLite library lacks what the schema needs (JSON functions, upsert).
        libraryUnusable,
    };

    LocalDatabaseException(Code code, const QString &message, QString path, QString movedAsideTo = {})
        : AppException(message), _code(code), _path(std::move(path)), _movedAsideTo(std::move(movedAsideTo)) {}

    Code code() const { return _code; }
    const QString &path() const { return _path; }
    const QString &movedAsideTo() const { return _movedAsideTo; }

private:
    Code _code;
    QString _path;
    QString _movedAsideTo;
};

} // namespace quorvel
