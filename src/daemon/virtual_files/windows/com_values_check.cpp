// The portable COM values are the system's own.

#include <objidl.h>
#include <shlobj.h>
#include <winerror.h>

#include "daemon/virtual_files/com_values.hpp"

namespace velkaro::daemon::virtual_files {

static_assert(kSOk == S_OK && kSFalse == S_FALSE);
static_assert(kENotImpl == E_NOTIMPL && kENoInterface == E_NOINTERFACE && kEPointer == E_POINTER);
static_assert(kOleEAdviseNotSupported == OLE_E_ADVISENOTSUPPORTED);
static_assert(kDvEFormatEtc == DV_E_FORMATETC && kDvELindex == DV_E_LINDEX &&
              kDvEDvAspect == DV_E_DVASPECT);
static_assert(kStgEInvalidFunction == STG_E_INVALIDFUNCTION &&
              kStgEAccessDenied == STG_E_ACCESSDENIED &&
              kStgEInvalidPointer == STG_E_INVALIDPOINTER);
static_assert(kUnexpectedNetworkError == HRESULT_FROM_WIN32(ERROR_UNEXP_NET_ERR));
static_assert(kDvAspectContent == DVASPECT_CONTENT && kDvAspectThumbnail == DVASPECT_THUMBNAIL);
static_assert(kTymedHGlobal == TYMED_HGLOBAL && kTymedIStream == TYMED_ISTREAM);
static_assert(kDataDirGet == DATADIR_GET && kDataDirSet == DATADIR_SET);
static_assert(kCfDibV5 == CF_DIBV5);
static_assert(kStreamSeekSet == STREAM_SEEK_SET && kStreamSeekCur == STREAM_SEEK_CUR &&
              kStreamSeekEnd == STREAM_SEEK_END);
static_assert(kStatFlagNoName == STATFLAG_NONAME);
static_assert(kDropEffectCopy == DROPEFFECT_COPY);

}  // namespace velkaro::daemon::virtual_files
