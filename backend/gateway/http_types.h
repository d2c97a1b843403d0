#pragma once

// The request as the handlers see it (copied out of the server's request) and the answer they
// build; the server writes it back synchronously.

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvel::gateway {

using Json = nlohmann::ordered_json;

struct HttpRequest {
    QByteArray method;                                      // upper case
    QString path;                                           // decoded path
    std::vector<std::pair<std::string, std::string>> query; // decoded, in order
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QString remoteAddress;

    QByteArray header(const QByteArray &name) const {
        for (const auto &h : headers)
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return h.second;
        return {};
    }
    bool hasHeader(const QByteArray &name) const {
        for (const auto &h : headers)
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    }
    std::optional<std::string> queryValue(const std::string &key) const {
        for (const auto &q : query)
            if (q.first == key)
                return q.second;
        return std::nullopt;
    }
};

struct HttpResponse {
    int status = 200;
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    bool hasBody = true;

    static HttpResponse json(int status, const Json &j) {
        HttpResponse r;
        r.status = status;
        r.body = QByteArray::fromStdString(j.dump());
        r.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
        return r;
    }
    static HttpResponse raw(int status, QByteArray body, QByteArray contentType) {
        HttpResponse r;
        r.status = status;
        r.body = std::move(body);
        r.headers.emplace_back("Content-Type", std::move(contentType));
        return r;
    }
    static HttpResponse empty(int status) {
        HttpResponse r;
        r.status = status;
        r.hasBody = false;
        return r;
    }
    void setHeader(QByteArray name, QByteArray value) {
        for (auto &h : headers)
            if (h.first.compare(name, Qt::CaseInsensitive) == 0) {
                h.second = std::move(value);
                return;
            }
        headers.emplace_back(std::move(name), std::move(value));
    }
};

// An answer thrown from deep inside a handler: the status and body go out as they are.
struct ApiError {
    HttpResponse response;
};

inline Json nullable(const std::optional<std::string> &s) {
    return s ? Json(*s) : Json(nullptr);
}

// The REST layer's error body: code, details, hint, message.
inline ApiError restError(int status, const std::string &code, const std::string &message,
                          std::optional<std::string> details = std::nullopt,
                          std::optional<std::string> hint = std::nullopt) {
    Json j = {{"code", code}, {"details", nullable(details)}, {"hint", nullable(hint)}, {"message", message}};
    return ApiError{HttpResponse::json(status, j)};
}

} // namespace quorvel::gateway
