#pragma once

// Names of buckets and objects as storage accepts them, and where their bytes live on disk.
// A file path is only ever built from a name that passed these checks.

#include <QString>

#include <optional>
#include <string>

namespace quorvel::gateway {

// Bucket ids become a folder name: letters, digits, "_", "-", "." (not "." or ".."), at most 100.
bool isValidBucketId(const std::string &id);

// An object key as the hosted service accepts it: ASCII letters, digits, "_" and
// / ! - . * ' ( ) space & $ @ = ; : + , ? only (so no NUL, control characters, backslash or "#"),
// at most 1024 bytes, no empty, "." or ".." segment, no leading or trailing "/".
bool isValidObjectKey(const std::string &key);

// The file holding one version of an object: root/bucket/key#version. "#" never occurs in a key,
// so a version file never collides with the folder of another key. Empty when the inputs are not
// valid or the result would leave root.
QString objectFilePath(const QString &root, const std::string &bucket, const std::string &key,
                       const std::string &version);

} // namespace quorvel::gateway
