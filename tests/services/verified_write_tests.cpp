#include "gateway_fixture.h"

#include "services/supabase/legal_document_operations.h"
#include "services/supabase/stadium_map_operations.h"
#include "services/supabase/stadium_position_operations.h"

using namespace quorvel;
using namespace quorvel::test;

namespace {

// Records what is removed; uploads and reads succeed.
class RecordingStorage final : public ObjectStorage {
public:
    QCoro::Task<void> upload(QString, QString, QByteArray, UploadOptions) override { co_return; }
    QCoro::Task<QByteArray> download(QString, QString) override { co_return QByteArray(); }
    QCoro::Task<void> remove(QString bucket, QStringList paths) override {
        for (const QString &path : paths) {
            removed.push_back(bucket + QLatin1Char('/') + path);
        }
        co_return;
    }
    QCoro::Task<QString> createSignedUrl(QString, QString path, int) override { co_return path; }
    QString getPublicUrl(QString, QString path) override { return path; }

    QStringList removed;
};

using Rows = nlohmann::ordered_json;

} // namespace

// The row rules filter a write silently: the answer is success with no rows. Each of these writes
// asks for the ids back and fails with the verification error instead of reporting success.
TEST_F(GatewayFixture, FilteredWritesFailInsteadOfReportingSuccess) {
    signIn("user-a", "tok-a");
    RecordingStorage storage;
    SupabaseStadiumPositionService positions(*gateway, &storage, &clock);
    SupabaseStadiumMapService maps(*gateway, &storage, &clock);
    // A legal version is removed by one procedure, which refuses with an error instead of
    // filtering (its own tests run against the local backend).
    struct Case {
        const char *what;
        std::vector<Rows> answers; // in the order the requests go out
        std::function<QCoro::Task<void>()> run;
    };
    const Case cases[] = {
        {"position delete",
         {Rows::array(), Rows::array({{{"id", "p1"}}})},
         [&] { return positions.deleteStadiumLocation("p1"); }},
        {"instruction PDF row on upload",
         {Rows::array()},
         [&]() -> QCoro::Task<void> {
             auto uploading = positions.uploadInstructionPdf("%PDF", "i.pdf", "p1", "org1");
             co_await uploading;
         }},
        {"instruction PDF row on delete",
         {Rows::array()},
         [&] { return positions.deleteInstructionPdf("p1", "org1/i.pdf"); }},
        {"game map delete",
         {Rows::array({{{"id", "map1"}, {"map_image_path", "stadium_maps/org1/m.png"}}}),
          Rows::array({{{"instruction_pdf_path_override", "org1/a.pdf"}}}), Rows::array(),
          Rows::array({{{"id", "map1"}}})},
         [&] { return maps.deleteGameStadiumMap("g1"); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        storage.removed.clear();
        for (const Rows &answer : c.answers) {
            server.enqueue(CannedResponse::json(200, answer));
        }
        try {
            runTask(c.run());
            ADD_FAILURE() << "a filtered write was reported as done";
        } catch (const supabase::BackendException &e) {
            EXPECT_EQ(e.code(), "42501");
        } catch (const ContextError &e) {
            // The stadium operations put their sentence in front; the cause is still the refusal.
            try {
                std::rethrow_exception(rootCause(e.cause()));
            } catch (const supabase::BackendException &cause) {
                EXPECT_EQ(cause.code(), "42501");
            } catch (...) {
                ADD_FAILURE() << errorText(std::current_exception()).toStdString();
            }
        }
        // A refused map or position keeps its image and instruction files.
        EXPECT_TRUE(storage.removed.isEmpty()) << storage.removed.join(", ").toStdString();
    }
}
