// Authenticode on Windows, in two independent halves that must both accept:
//
// 1. The system's trust decision: WinVerifyTrust with the generic verify action, on the open
//    handle. It checks the chain up to a trusted root, the certificates' validity and usage,
//    and the file's digest. Its signer must be one of the publisher's certificates.
// 2. Our own reading of the signature, which does not rest on WinVerifyTrust: exactly one
//    signature entry and one signer, whose certificate is one of the publisher's; the signer's
//    signature over its signed attributes; the signed message digest against the signed
//    content; and, for a program, the image hash in that content against the file's bytes.
//
// The second half keeps the pinning meaningful where the first is weaker than it should be
// (an emulator's WinVerifyTrust that accepts any root or a changed file, say).
//
// Revocation: checked only against what the system already holds (its cached revocation lists
// and its store of distrusted certificates), never fetched. The command runs on the window's
// thread, and the machines this runs on are often offline or behind filtering, where a fetch
// would hang the window and then fail. A certificate known to be revoked is refused; one whose
// status is merely unknown is accepted, since only the publisher's pinned certificates get this
// far at all.
// clang-format off
#include <windows.h>
#include <bcrypt.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>
// clang-format on
#include <io.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/win32.hpp"
#include "update/authenticode.hpp"
#include "update/pe_signature.hpp"

namespace velko::update {
namespace {

using pe::Bytes;
using pe::der_at;

using pe::kDigestSize;

std::string upper_hex(const unsigned char* data, std::size_t size) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    out.push_back(kDigits[data[i] >> 4]);
    out.push_back(kDigits[data[i] & 15]);
  }
  return out;
}

// SHA-256 through the system's CNG provider.
class Sha256 {
 public:
  Sha256() {
    ok_ = BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm_, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) &&
          BCRYPT_SUCCESS(BCryptCreateHash(algorithm_, &hash_, nullptr, 0, nullptr, 0, 0));
  }
  ~Sha256() {
    if (hash_ != nullptr) BCryptDestroyHash(hash_);
    if (algorithm_ != nullptr) BCryptCloseAlgorithmProvider(algorithm_, 0);
  }
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void add(const unsigned char* data, std::size_t size) {
    while (ok_ && size > 0) {
      const ULONG portion = static_cast<ULONG>(std::min<std::size_t>(size, 1u << 30));
      ok_ = BCRYPT_SUCCESS(BCryptHashData(hash_, const_cast<unsigned char*>(data), portion, 0));
      data += portion;
      size -= portion;
    }
  }
  std::optional<Bytes> finish() {
    Bytes digest(kDigestSize);
    if (!ok_ || !BCRYPT_SUCCESS(BCryptFinishHash(hash_, digest.data(), kDigestSize, 0))) return std::nullopt;
    return digest;
  }

 private:
  BCRYPT_ALG_HANDLE algorithm_ = nullptr;
  BCRYPT_HASH_HANDLE hash_ = nullptr;
  bool ok_ = false;
};

std::optional<Bytes> sha256(const unsigned char* data, std::size_t size) {
  Sha256 hash;
  hash.add(data, size);
  return hash.finish();
}

bool listed(const std::string& thumbprint, const std::vector<std::string>& thumbprints) {
  return std::find(thumbprints.begin(), thumbprints.end(), thumbprint) != thumbprints.end();
}

std::string certificate_thumbprint(const CERT_CONTEXT* certificate) {
  const std::optional<Bytes> digest = sha256(certificate->pbCertEncoded, certificate->cbCertEncoded);
  return digest ? upper_hex(digest->data(), digest->size()) : std::string();
}

// ---- 1. The system's trust decision -------------------------------------------------------

struct TrustCall {
  WINTRUST_FILE_INFO file{};
  WINTRUST_DATA data{};
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;

  ~TrustCall() {
    if (data.hWVTStateData != nullptr) {
      data.dwStateAction = WTD_STATEACTION_CLOSE;
      WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    }
  }
};

// WinVerifyTrust's answer, and the thumbprint of the signer it accepted.
struct TrustAnswer {
  LONG status = ERROR_SUCCESS;
  std::string signer;
};

TrustAnswer ask_system(HANDLE handle, const std::wstring& path, DWORD revocation) {
  TrustCall call;
  call.file.cbStruct = sizeof call.file;
  call.file.pcwszFilePath = path.c_str();
  call.file.hFile = handle;
  call.data.cbStruct = sizeof call.data;
  call.data.dwUIChoice = WTD_UI_NONE;
  call.data.fdwRevocationChecks = revocation;
  call.data.dwUnionChoice = WTD_CHOICE_FILE;
  call.data.pFile = &call.file;
  call.data.dwStateAction = WTD_STATEACTION_VERIFY;
  call.data.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL |
                          (revocation == WTD_REVOKE_NONE ? WTD_REVOCATION_CHECK_NONE : WTD_REVOCATION_CHECK_CHAIN);
  TrustAnswer answer;
  answer.status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &call.action, &call.data);
  if (answer.status != ERROR_SUCCESS) return answer;
  CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(call.data.hWVTStateData);
  CRYPT_PROVIDER_SGNR* signer = provider != nullptr ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
  if (signer != nullptr && signer->csCertChain != 0 && signer->pasCertChain != nullptr &&
      signer->pasCertChain[0].pCert != nullptr) {
    answer.signer = certificate_thumbprint(signer->pasCertChain[0].pCert);
  }
  return answer;
}

bool revocation_status_unknown(LONG status) {
  return status == static_cast<LONG>(CERT_E_REVOCATION_FAILURE) ||
         status == static_cast<LONG>(CRYPT_E_REVOCATION_OFFLINE) ||
         status == static_cast<LONG>(CRYPT_E_NO_REVOCATION_CHECK);
}

Status check_with_system(HANDLE handle, const std::wstring& path, const std::vector<std::string>& thumbprints) {
  TrustAnswer answer = ask_system(handle, path, WTD_REVOKE_WHOLECHAIN);
  // Offline, the status could not be learnt from what the system holds: asked again without
  // it. A known revocation fails with a code of its own and is not asked again.
  if (revocation_status_unknown(answer.status)) answer = ask_system(handle, path, WTD_REVOKE_NONE);
  if (answer.status != ERROR_SUCCESS) {
    return fail("the system does not trust the signature: " + os::error_text(static_cast<DWORD>(answer.status)));
  }
  if (answer.signer.empty()) return fail("the system names no signer");
  if (!listed(answer.signer, thumbprints)) return fail("the signer is not the publisher");
  return ok();
}

// ---- 2. Our own reading of the signature --------------------------------------------------

struct MessageHandles {
  HCERTSTORE store = nullptr;
  HCRYPTMSG message = nullptr;
  const CERT_CONTEXT* signer = nullptr;
  ~MessageHandles() {
    if (signer != nullptr) CertFreeCertificateContext(signer);
    if (message != nullptr) CryptMsgClose(message);
    if (store != nullptr) CertCloseStore(store, 0);
  }
};

Result<Bytes> message_param(HCRYPTMSG message, DWORD param) {
  DWORD size = 0;
  if (!CryptMsgGetParam(message, param, 0, nullptr, &size)) return fail(os::last_error_text());
  Bytes value(size);
  if (!CryptMsgGetParam(message, param, 0, value.data(), &size)) return fail(os::last_error_text());
  value.resize(size);
  return value;
}

// The Authenticode image hash: the file up to its certificate table, without the checksum and
// without the table's directory entry.
Result<Bytes> image_digest(const InstallerFile& file, const pe::Layout& layout) {
  Sha256 hash;
  Bytes buffer(1u << 20);
  const auto add_range = [&](std::uint64_t from, std::uint64_t to) -> Status {
    while (from < to) {
      const std::size_t portion = static_cast<std::size_t>(std::min<std::uint64_t>(to - from, buffer.size()));
      if (Status read = file.read_exact(from, buffer.data(), portion); !read) return read;
      hash.add(buffer.data(), portion);
      from += portion;
    }
    return ok();
  };
  for (const pe::Range& range : pe::image_hash_ranges(layout)) {
    if (Status s = add_range(range.from, range.to); !s) return fail(std::move(s).error());
  }
  std::optional<Bytes> digest = hash.finish();
  if (!digest) return fail("cannot compute a digest");
  return *digest;
}

Status check_ourselves(const InstallerFile& file, const std::vector<std::string>& thumbprints) {
  Result<pe::Layout> layout = pe::read_layout(file);
  if (!layout) return fail(std::move(layout).error());
  Result<Bytes> signature = pe::read_signature_entry(file, *layout);
  if (!signature) return fail(std::move(signature).error());

  MessageHandles handles;
  CERT_BLOB blob{static_cast<DWORD>(signature->size()), signature->data()};
  DWORD encoding = 0, content_type = 0, format = 0;
  if (!CryptQueryObject(CERT_QUERY_OBJECT_BLOB, &blob, CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED,
                        CERT_QUERY_FORMAT_FLAG_BINARY, 0, &encoding, &content_type, &format, &handles.store,
                        &handles.message, nullptr)) {
    return fail("malformed signature: " + os::last_error_text());
  }
  DWORD signers = 0;
  DWORD size = sizeof signers;
  if (!CryptMsgGetParam(handles.message, CMSG_SIGNER_COUNT_PARAM, 0, &signers, &size) || signers != 1) {
    return fail("not exactly one signer");
  }
  Result<Bytes> signer_info = message_param(handles.message, CMSG_SIGNER_INFO_PARAM);
  if (!signer_info) return fail(std::move(signer_info).error());
  const auto* signer = reinterpret_cast<const CMSG_SIGNER_INFO*>(signer_info->data());
  CERT_INFO wanted{};
  wanted.Issuer = signer->Issuer;
  wanted.SerialNumber = signer->SerialNumber;
  handles.signer = CertFindCertificateInStore(handles.store, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0,
                                              CERT_FIND_SUBJECT_CERT, &wanted, nullptr);
  if (handles.signer == nullptr) return fail("the signer's certificate is missing");
  if (signer->HashAlgorithm.pszObjId == nullptr ||
      std::strcmp(signer->HashAlgorithm.pszObjId, szOID_NIST_sha256) != 0) {
    return fail("the signature's digest is not SHA-256");
  }
  if (!listed(certificate_thumbprint(handles.signer), thumbprints)) return fail("the signer is not the publisher");

  CMSG_CTRL_VERIFY_SIGNATURE_EX_PARA verify{};
  verify.cbSize = sizeof verify;
  verify.dwSignerIndex = 0;
  verify.dwSignerType = CMSG_VERIFY_SIGNER_CERT;
  verify.pvSigner = const_cast<CERT_CONTEXT*>(handles.signer);
  if (!CryptMsgControl(handles.message, 0, CMSG_CTRL_VERIFY_SIGNATURE_EX, &verify)) {
    return fail("the signer's signature is not valid");
  }

  // The signed attributes carry the digest of the content; the content the image's digest.
  std::optional<Bytes> message_digest;
  for (DWORD i = 0; i < signer->AuthAttrs.cAttr; ++i) {
    const CRYPT_ATTRIBUTE& attribute = signer->AuthAttrs.rgAttr[i];
    if (std::strcmp(attribute.pszObjId, szOID_PKCS_9_MESSAGE_DIGEST) != 0) continue;
    if (attribute.cValue != 1 || message_digest) return fail("malformed signed attributes");
    const Bytes value(attribute.rgValue[0].pbData, attribute.rgValue[0].pbData + attribute.rgValue[0].cbData);
    const auto octets = der_at(value, 0, value.size());
    if (!octets || octets->tag != 0x04 || octets->end() != value.size()) return fail("malformed signed attributes");
    message_digest = Bytes(value.begin() + static_cast<std::ptrdiff_t>(octets->start), value.end());
  }
  if (!message_digest) return fail("the signature covers no content digest");

  Result<Bytes> inner_type = message_param(handles.message, CMSG_INNER_CONTENT_TYPE_PARAM);
  if (!inner_type) return fail(std::move(inner_type).error());
  inner_type->push_back(0);
  if (std::strcmp(reinterpret_cast<const char*>(inner_type->data()), SPC_INDIRECT_DATA_OBJID) != 0) {
    return fail("not an Authenticode signature");
  }
  Result<Bytes> content = message_param(handles.message, CMSG_CONTENT_PARAM);
  if (!content) return fail(std::move(content).error());
  // PKCS #7 digests the content's value: the SEQUENCE without its tag and length.
  const auto outer = der_at(*content, 0, content->size());
  if (!outer || outer->tag != 0x30 || outer->end() != content->size()) return fail("malformed signed content");
  const std::optional<Bytes> content_digest = sha256(content->data() + outer->start, outer->length);
  if (!content_digest || *content_digest != *message_digest) return fail("the signed content was changed");

  Result<Bytes> claimed = pe::signed_image_digest(*content);
  if (!claimed) return fail(std::move(claimed).error());
  Result<Bytes> actual = image_digest(file, *layout);
  if (!actual) return fail(std::move(actual).error());
  if (*actual != *claimed) return fail("the file does not match its signature");
  return ok();
}

Result<std::wstring> path_of(HANDLE handle) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return fail(os::last_error_text());
    const bool fits = length < path.size();
    path.resize(length);
    if (fits) return path;
  }
}

}  // namespace

Status verify_authenticode(const InstallerFile& file, SignedFormat format,
                           const std::vector<std::string>& thumbprints) {
  if (thumbprints.empty()) return fail("no publisher certificate is configured");
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(file.native_handle()));
  if (handle == INVALID_HANDLE_VALUE) return fail(os::error_text(ERROR_INVALID_HANDLE));
  Result<std::wstring> path = path_of(handle);
  if (!path) return fail(std::move(path).error());

  // Ours first: it reads every byte through the handle with no system policy in between, so a
  // forgery is refused for a reason that holds on every system.
  if (format == SignedFormat::Program) {
    if (Status own = check_ourselves(file, thumbprints); !own) return own;
  }
  return check_with_system(handle, *path, thumbprints);
}

}  // namespace velko::update
