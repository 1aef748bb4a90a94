// The contacts module's one entry: its readers, for ContactModule() to call.

#include "sources/formats/contacts/ContactReader.h"

namespace {

const tw::pimdir::ContactReaders kReaders{tw::pimdir::ReadContact, tw::pimdir::CardDateLines};

}  // namespace

extern "C" Q_DECL_EXPORT const tw::pimdir::ContactReaders* tidewell_contact_readers()
{
    return &kReaders;
}
