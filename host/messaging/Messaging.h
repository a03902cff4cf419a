// Messaging: the mail composer.  There is no mail client here: composing a message writes it,
// with its attachments, as an RFC 5322 message (a .eml file) into the outbox folder
// Application Data\Outbox\Mail, where a mail program or a test picks it up.
#pragma once

#include "host/base/Types.h"
#include "host/graphics/Imaging.h"  // the result codes

// The compose record.  The size field is sizeof(MAILCOMPOSEFIELDS) here.
typedef struct _MAILCOMPOSEFIELDS {
  DWORD cbSize;
  DWORD dwFlags;
  LPCWSTR pszTo;             // recipients, separated by ";" or ","; null: none
  LPCWSTR pszCc;
  LPCWSTR pszBcc;
  LPCWSTR pszSubject;
  LPCWSTR pszBody;
  LPCWSTR* ppszAttachments;  // cAttachments device paths
  DWORD cAttachments;
  LPCWSTR pszAccount;
  LPCWSTR pszMsgClass;
} MAILCOMPOSEFIELDS, *LPMAILCOMPOSEFIELDS;

// Writes the message into the outbox and gives S_OK.  E_INVALIDARG for a null record, a wrong
// size or attachments without their list; an attachment that cannot be read gives its error
// (HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), ...) and writes nothing.  The message is written
// whole or not at all (written beside its final name, then renamed).
HRESULT MailComposeMessage(MAILCOMPOSEFIELDS* fields);
