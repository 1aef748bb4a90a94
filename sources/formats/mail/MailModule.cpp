// The mail module's one entry: its readers, for MailModule() to call.

#include "sources/formats/mail/MailReader.h"

namespace {

const tw::pimdir::MailReaders kReaders{
    tw::pimdir::PrepareMail,          tw::pimdir::PrepareMailDates, tw::pimdir::HeaderDecidesMailClass,
    tw::pimdir::HeaderDatesMail,      tw::pimdir::MailHeadOfFirstBytes, tw::pimdir::ParseMail,
    tw::pimdir::ReadMessageNote,      tw::pimdir::MailParserLock,
};

}  // namespace

extern "C" Q_DECL_EXPORT const tw::pimdir::MailReaders* tidewell_mail_readers()
{
    return &kReaders;
}
