// Feeds arbitrary bytes, cut into frames as the socket carries them (a 4-byte length, then the
// bytes), to every decoder of the parse worker's exchange: the worker's request and the runs it
// is asked for, and on the run's side the answer to the request and the items, whole or as the
// records the worker wrote. Each frame must be decoded or refused, never crash, hang, read out of
// bounds or allocate without bound; what is decoded must hold only ids and kinds the program
// knows, and an item and the attachments of its record must answer every question.

#include "export/ItemSnapshot.h"
#include "export/ParseWorkers.h"

#include <QBuffer>
#include <QByteArray>
#include <QtEndian>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

using tw::outlook::Prop;

constexpr int kLastProp = static_cast<int>(Prop::IsRecurring);

void CheckProp(Prop prop)
{
    if (static_cast<int>(prop) < 0 || static_cast<int>(prop) > kLastProp)
        std::abort();  // an id outside the table got through
}

template <typename Question>
void Ask(Question&& question)
{
    try {
        (void)question();
    } catch (const std::exception&) {
    }
}

// Every question the records and the run ask of an item.
void AskEverything(tw::outlook::Item& item)
{
    Ask([&] { return item.ClassName(); });
    for (int p = 0; p <= kLastProp; ++p) {
        const Prop prop = static_cast<Prop>(p);
        Ask([&] { return item.Text(prop); });
        Ask([&] { return item.Date(prop); });
        Ask([&] { return item.Number(prop); });
        Ask([&] { return item.Flag(prop); });
    }
    Ask([&] {
        const auto attachments = item.GetAttachments();
        for (int32_t k = 0; attachments && k <= attachments->Count() + 1 && k < 64; ++k) {
            Ask([&] {
                const auto attachment = attachments->Item(k);
                if (attachment) {
                    Ask([&] { return attachment->FileName(); });
                    QBuffer content;
                    content.open(QIODevice::WriteOnly);
                    attachment->SaveAsFile(content);
                }
                return 0;
            });
        }
        return 0;
    });
    Ask([&] {
        const auto links = item.GetLinks();
        for (int32_t k = 0; links && k <= links->Count() + 1 && k < 64; ++k)
            Ask([&] {
                const auto link = links->Item(k);
                return link ? link->Name() : QString();
            });
        return 0;
    });
    (void)item.ReadNotes();
}

void CheckKind(tw::ItemKind kind)
{
    if (static_cast<int>(kind) < static_cast<int>(tw::ItemKind::Mail) || static_cast<int>(kind) > static_cast<int>(tw::ItemKind::Note))
        std::abort();  // a kind without a writer got through
}

// What the run reads of a handed record: its kind, its warnings and its attachments.
void ReadRecord(const tw::HandedRecord& record)
{
    CheckKind(record.kind);
    for (const tw::ExportWarning& warning : record.warnings)
        if (static_cast<int>(warning.kind) < 0
            || static_cast<int>(warning.kind) > static_cast<int>(tw::ExportWarning::Kind::MessagesLeftOut))
            std::abort();
    for (const tw::HandedAttachment& handed : record.attachments) {
        const auto attachment = tw::HandedAttachmentCopy(handed);
        Ask([&] { return attachment->FileName(); });
        Ask([&] { return attachment->Size(); });
        Ask([&] {
            QBuffer content;
            content.open(QIODevice::WriteOnly);
            attachment->SaveAsFile(content);
            return 0;
        });
    }
}

void DecodeFrame(const QByteArray& frame)
{
    qint64 parent = 0;
    tw::ParseWorkerRequest request;
    if (tw::DecodeWorkerRequest(frame, parent, request)) {
        for (Prop prop : request.scope.props)
            CheckProp(prop);
        CheckKind(request.kind);
    }

    tw::AskedRun asked;
    if (tw::DecodeAskedRun(frame, 1000, asked) && (asked.first < 1 || asked.last > 1000 || asked.first > asked.last))
        std::abort();

    bool opened = false;
    QString error;
    (void)tw::DecodeOpened(frame, opened, error);

    try {
        int32_t index = 0;
        tw::ItemSnapshot snapshot = tw::DecodeSnapshot(frame, index);
        for (const auto& answer : snapshot.props)
            CheckProp(answer.first);
        if (const auto item = tw::SnapshotItem(std::move(snapshot))) {
            AskEverything(*item);
            if (const tw::HandedRecord* record = tw::HandedRecordOf(*item))
                ReadRecord(*record);
        }
    } catch (const std::exception&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    size_t at = 0;
    while (size - at >= 4) {
        const quint32 length = qFromLittleEndian<quint32>(data + at);
        at += 4;
        if (length > tw::kMaxFrameBytes)
            break;  // the exchange ends there
        const size_t taken = std::min<size_t>(length, size - at);
        DecodeFrame(QByteArray(reinterpret_cast<const char*>(data + at), static_cast<int>(taken)));
        at += taken;
    }
    return 0;
}
