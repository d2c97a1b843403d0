// Uploads sent as multipart/form-data (as browser and JavaScript clients send files) store the
// file part; a form that cannot be read is refused and stores nothing. Downloads of uploaded
// bytes never let a browser guess or render them as a page.

#include "storage_fixture.h"

using namespace quorvel::test;

namespace {
// Builds one part: the delimiter line, its headers, a blank line, the data and a line break that
// belongs to the next delimiter rather than to the data. An empty content type leaves that header
// out. The closing "--B0und--" is not added, so callers append it once after the last part.
QByteArray part(const QByteArray &disposition, const QByteArray &contentType, const QByteArray &data) {
    QByteArray out = "--B0und\r\nContent-Disposition: " + disposition + "\r\n";
    if (!contentType.isEmpty())
        out += "Content-Type: " + contentType + "\r\n";
    return out + "\r\n" + data + "\r\n";
}
} // namespace

TEST_F(StorageTest, FormUploadsStoreTheFilePartOnly) {
    // Bytes that look like the form's own syntax stay part of the file.
    const QByteArray png = image(4, 4, "PNG") + "\r\n--B0un\r\n\r\n";
    // An ordinary field comes before the file, whose field name is empty. The file's tail repeats
    // the delimiter except for its last letter, so a reader that matched only the beginning would
    // cut the file short.
    const QByteArray form = part("form-data; name=\"cacheControl\"", {}, "3600") +
                            part("form-data; name=\"\"; filename=\"blob\"", "image/png", png) + "--B0und--\r\n";
    auto r = service->send("POST", "/storage/v1/object/t_private/shared/pic.png", form,
                           {{"Content-Type", "multipart/form-data; boundary=B0und"}});
    ASSERT_EQ(r.status, 200) << r.body.toStdString();

    r = service->send("GET", "/storage/v1/object/t_private/shared/pic.png");
    EXPECT_EQ(r.status, 200);
    // The bytes must match exactly: neither the cacheControl field nor the line break before the
    // closing delimiter may end up in the file.
    EXPECT_EQ(r.body, png);
    // The type is the one given in the file's own part, not the multipart/form-data of the
    // request.
    EXPECT_EQ(r.header("Content-Type"), "image/png");
    EXPECT_EQ(r.header("Cache-Control"), "max-age=3600");
    EXPECT_EQ(r.header("X-Content-Type-Options"), "nosniff");
    // A PNG may be shown in place, so no disposition is sent. The next test covers the types that
    // are sent as attachments.
    EXPECT_TRUE(r.header("Content-Disposition").isEmpty());

    struct Bad {
        const char *what;
        QByteArray contentType;
        QByteArray body;
    };
    // Each row breaks one thing. For "cut off", the last 20 bytes are the 11 of the closing
    // delimiter line, the 2 of the line break before it and 7 of the file's tail, so the form
    // never ends properly.
    const std::vector<Bad> bad = {
        {"no boundary", "multipart/form-data", form},
        {"another boundary", "multipart/form-data; boundary=Other", form},
        {"cut off", "multipart/form-data; boundary=B0und", form.left(form.size() - 20)},
        {"no file part", "multipart/form-data; boundary=B0und",
         part("form-data; name=\"cacheControl\"", {}, "3600") + "--B0und--\r\n"},
        {"part without a name", "multipart/form-data; boundary=B0und",
         part("attachment; filename=\"x\"", "image/png", png) + "--B0und--\r\n"},
    };
    for (const auto &c : bad) {
        r = service->send("POST", "/storage/v1/object/t_private/shared/bad.png", c.body,
                          {{"Content-Type", c.contentType}});
        EXPECT_EQ(r.status, 400) << c.what << " " << r.body.toStdString();
        EXPECT_EQ(r.json()["statusCode"], "400") << c.what;
    }
    // All the bad forms used the same key, so one count shows that none of them left a row. The
    // file count then shows the same for the disk, where only pic.png remains.
    EXPECT_EQ(b.sql("SELECT count(*) FROM storage.objects WHERE name = 'shared/bad.png'")[0][0], "0");
    EXPECT_EQ(storedFiles().size(), 1);
}

// The same script is stored under each type, so the declared content type alone makes the
// difference between attachment and inline display.
TEST_F(StorageTest, UploadsThatABrowserWouldRenderDownloadAsAttachments) {
    struct Served {
        QByteArray contentType;
        bool attachment;
    };
    const std::vector<Served> cases = {
        {"text/html", true},
        {"image/svg+xml", true},
        {"application/javascript", true},
        {"application/octet-stream", true},
        {"image/jpeg", false},
        {"application/pdf", false},
    };
    for (const auto &c : cases) {
        // The distance from the start of the vector is the case's index, giving the keys f0 to f5.
        // It works only while c is a reference into cases. Separate keys are needed because a
        // second upload without upsert would be refused.
        const QString path =
            QStringLiteral("/storage/v1/object/t_private/shared/f%1").arg(QString::number(&c - cases.data()));
        auto r = service->send("POST", path, "<script>alert(1)</script>", {{"Content-Type", c.contentType}});
        ASSERT_EQ(r.status, 200) << r.body.toStdString();
        r = service->send("GET", path);
        EXPECT_EQ(r.header("X-Content-Type-Options"), "nosniff") << c.contentType.toStdString();
        // Only the beginning is compared, so the header may go on after "attachment".
        EXPECT_EQ(r.header("Content-Disposition").startsWith("attachment"), c.attachment)
            << c.contentType.toStdString();
    }
}
