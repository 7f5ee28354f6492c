// Detached OpenPGP signatures, checked in-process with librnp against keys held in memory: no
// key ring on disk, no key daemon, no child process. The library is opened on the first check
// rather than linked: it and what it loads (its crypto back end, a TPM library) would otherwise
// sit in the window's process from start-up for a check that runs once per update.
#include <dlfcn.h>
#include <rnp/rnp.h>
#include <rnp/rnp_err.h>

#include <algorithm>
#include <memory>
#include <type_traits>

#include "update/signature.hpp"

namespace velko::update {
namespace {

// The library's functions this file calls, bound by name from its run-time name.
struct Rnp {
  // decltype takes just the type from the library's header, so each call is checked against the
  // real declaration while nothing has to be linked.
  decltype(&::rnp_buffer_destroy) buffer_destroy = nullptr;
  decltype(&::rnp_ffi_create) ffi_create = nullptr;
  decltype(&::rnp_ffi_destroy) ffi_destroy = nullptr;
  decltype(&::rnp_input_destroy) input_destroy = nullptr;
  decltype(&::rnp_input_from_callback) input_from_callback = nullptr;
  decltype(&::rnp_input_from_memory) input_from_memory = nullptr;
  decltype(&::rnp_key_get_fprint) key_get_fprint = nullptr;
  decltype(&::rnp_key_get_primary_fprint) key_get_primary_fprint = nullptr;
  decltype(&::rnp_key_handle_destroy) key_handle_destroy = nullptr;
  decltype(&::rnp_key_is_expired) key_is_expired = nullptr;
  decltype(&::rnp_key_is_primary) key_is_primary = nullptr;
  decltype(&::rnp_key_is_revoked) key_is_revoked = nullptr;
  decltype(&::rnp_key_is_valid) key_is_valid = nullptr;
  decltype(&::rnp_load_keys) load_keys = nullptr;
  decltype(&::rnp_locate_key) locate_key = nullptr;
  decltype(&::rnp_op_verify_destroy) op_verify_destroy = nullptr;
  decltype(&::rnp_op_verify_detached_create) op_verify_detached_create = nullptr;
  decltype(&::rnp_op_verify_execute) op_verify_execute = nullptr;
  decltype(&::rnp_op_verify_get_signature_at) op_verify_get_signature_at = nullptr;
  decltype(&::rnp_op_verify_get_signature_count) op_verify_get_signature_count = nullptr;
  decltype(&::rnp_op_verify_set_flags) op_verify_set_flags = nullptr;
  decltype(&::rnp_op_verify_signature_get_key) op_verify_signature_get_key = nullptr;
  decltype(&::rnp_op_verify_signature_get_status) op_verify_signature_get_status = nullptr;
};

// The static is set up once, even with several threads, and a failure is kept as well: after one
// failed load, each later call returns null without trying again.
const Rnp* rnp() {
  static const Rnp* const loaded = []() -> const Rnp* {
    // RTLD_NOW makes unresolved symbols fail here rather than in the middle of a check; RTLD_LOCAL
    // keeps the library's symbols from serving other libraries' lookups.
    void* library = dlopen(VELKO_RNP_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return nullptr;
    static Rnp api;
    bool bound = true;
    // One missing function makes bound false for good, and the table is then withheld as a whole.
    // Callers therefore test rnp() for null once and need not test single functions.
    const auto bind = [&](auto& slot, const char* name) {
      void* symbol = dlsym(library, name);
      bound = bound && symbol != nullptr;
      slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(symbol);
    };
    bind(api.buffer_destroy, "rnp_buffer_destroy");
    bind(api.ffi_create, "rnp_ffi_create");
    bind(api.ffi_destroy, "rnp_ffi_destroy");
    bind(api.input_destroy, "rnp_input_destroy");
    bind(api.input_from_callback, "rnp_input_from_callback");
    bind(api.input_from_memory, "rnp_input_from_memory");
    bind(api.key_get_fprint, "rnp_key_get_fprint");
    bind(api.key_get_primary_fprint, "rnp_key_get_primary_fprint");
    bind(api.key_handle_destroy, "rnp_key_handle_destroy");
    bind(api.key_is_expired, "rnp_key_is_expired");
    bind(api.key_is_primary, "rnp_key_is_primary");
    bind(api.key_is_revoked, "rnp_key_is_revoked");
    bind(api.key_is_valid, "rnp_key_is_valid");
    bind(api.load_keys, "rnp_load_keys");
    bind(api.locate_key, "rnp_locate_key");
    bind(api.op_verify_destroy, "rnp_op_verify_destroy");
    bind(api.op_verify_detached_create, "rnp_op_verify_detached_create");
    bind(api.op_verify_execute, "rnp_op_verify_execute");
    bind(api.op_verify_get_signature_at, "rnp_op_verify_get_signature_at");
    bind(api.op_verify_get_signature_count, "rnp_op_verify_get_signature_count");
    bind(api.op_verify_set_flags, "rnp_op_verify_set_flags");
    bind(api.op_verify_signature_get_key, "rnp_op_verify_signature_get_key");
    bind(api.op_verify_signature_get_status, "rnp_op_verify_signature_get_status");
    // Kept open for the process's life: handles made through it may outlive any one check.
    return bound ? &api : nullptr;
  }();
  return loaded;
}

// The destroy function is a template argument naming a slot of the table, so it is fetched through
// rnp() when the handle is released. That pointer is not null then, because a handle can only have
// been made through a loaded table.
template <class Handle, auto Rnp::*destroy>
struct Destroyer {
  void operator()(Handle handle) const { (void)(rnp()->*destroy)(handle); }
};
// The library's handle types are already pointers, while unique_ptr adds the pointer itself, hence
// the type without it.
template <class Handle, auto Rnp::*destroy>
using Owned = std::unique_ptr<std::remove_pointer_t<Handle>, Destroyer<Handle, destroy>>;

using Ffi = Owned<rnp_ffi_t, &Rnp::ffi_destroy>;
using Input = Owned<rnp_input_t, &Rnp::input_destroy>;
using VerifyOp = Owned<rnp_op_verify_t, &Rnp::op_verify_destroy>;
using Key = Owned<rnp_key_handle_t, &Rnp::key_handle_destroy>;

// Text allocated by the library has to go back to the library's own release function, not to
// delete or free.
struct BufferDestroyer {
  void operator()(char* text) const { rnp()->buffer_destroy(text); }
};
using RnpText = std::unique_ptr<char, BufferDestroyer>;

// The final false tells the library not to copy, so the bytes must stay in place for as long as
// the Input is used.
Result<Input> memory_input(std::string_view bytes) {
  rnp_input_t raw = nullptr;
  if (rnp()->input_from_memory(&raw, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), false) !=
      RNP_SUCCESS) {
    return fail("cannot read input");
  }
  return Input(raw);
}

// The context is the SignedData whose address verify_detached_signature passes in. A false result
// reaches the library as a read error.
bool read_signed_data(void* context, void* out, std::size_t capacity, std::size_t* filled) {
  return static_cast<SignedData*>(context)->read(out, capacity, filled);
}
// Nothing to close: the SignedData belongs to the caller.
void close_signed_data(void*) {}

// Keeps a failed query apart from its answer; check_key_usable refuses the key in both cases.
bool key_flag(rnp_key_handle_t key, rnp_result_t (*query)(rnp_key_handle_t, bool*), bool* value) {
  return query(key, value) == RNP_SUCCESS;
}

// Revoked or expired keys must fail even where the library still accepts their signatures (a
// soft revocation, or a key that expired after it signed).
Status check_key_usable(rnp_key_handle_t key) {
  // Each flag starts at the value that refuses the key, so only an explicit answer from the
  // library can clear it.
  bool revoked = true;
  bool expired = true;
  bool valid = false;
  if (!key_flag(key, rnp()->key_is_revoked, &revoked) || revoked) return fail("signing key revoked");
  if (!key_flag(key, rnp()->key_is_expired, &expired) || expired) return fail("signing key expired");
  if (!key_flag(key, rnp()->key_is_valid, &valid) || !valid) return fail("signing key not valid");
  return ok();
}

// A signature may come from a subkey while the publisher list names primary keys. A subkey is
// therefore mapped to its primary's fingerprint, and a primary key gives its own.
Result<std::string> primary_fingerprint(rnp_key_handle_t key) {
  bool primary = false;
  if (rnp()->key_is_primary(key, &primary) != RNP_SUCCESS) return fail("signing key unreadable");
  char* raw = nullptr;
  const rnp_result_t got = primary ? rnp()->key_get_fprint(key, &raw) : rnp()->key_get_primary_fprint(key, &raw);
  // Takes ownership before the result is tested, so the text is released on every return.
  RnpText text(raw);
  if (got != RNP_SUCCESS || !text) return fail("signing key has no primary key");
  std::string fingerprint(text.get());
  // The list holds upper-case hex and the later comparison is exact, so a to f are raised here.
  std::transform(fingerprint.begin(), fingerprint.end(), fingerprint.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c); });
  return fingerprint;
}

}  // namespace

// Loads the publisher keys into a fresh context, runs the check, insists on one good signature,
// and then judges the key behind it: its primary must be listed, and both keys must be usable. The
// order matters, as the key can be fetched only from a signature that was found.
Status verify_detached_signature(const PublisherKeys& publisher, SignedData& data, std::string_view signature) {
  // Without keys or without fingerprints nothing could be accepted, so this is refused before the
  // library is opened.
  if (publisher.armoured_keys.empty() || publisher.fingerprints.empty()) return fail("no publisher key configured");
  if (signature.empty()) return fail("no signature");
  if (rnp() == nullptr) return fail("signature library unavailable");

  // A new context for each call holds only the keys loaded below, so a signature by another key is
  // reported as key not found. "GPG" names the key store format, not a directory.
  rnp_ffi_t raw_ffi = nullptr;
  if (rnp()->ffi_create(&raw_ffi, "GPG", "GPG") != RNP_SUCCESS) return fail("signature library unavailable");
  Ffi ffi(raw_ffi);
  {
    // The scope releases the key input as soon as its keys are in the context.
    Result<Input> keys = memory_input(publisher.armoured_keys);
    if (!keys) return fail(std::move(keys).error());
    // The flag limits loading to public keys.
    if (rnp()->load_keys(ffi.get(), "GPG", keys->get(), RNP_LOAD_SAVE_PUBLIC_KEYS) != RNP_SUCCESS) {
      return fail("publisher keys unreadable");
    }
  }

  // The inputs must outlive the operation, so they are declared first and destroyed last.
  Result<Input> signature_input = memory_input(signature);
  if (!signature_input) return fail(std::move(signature_input).error());
  rnp_input_t raw_data = nullptr;
  // The signed data is pulled through the callback in pieces while the operation runs, so a large
  // package need not be held in memory. data must stay alive until then.
  if (rnp()->input_from_callback(&raw_data, read_signed_data, close_signed_data, &data) != RNP_SUCCESS) {
    return fail("cannot read signed data");
  }
  Input data_input(raw_data);

  rnp_op_verify_t raw_op = nullptr;
  if (rnp()->op_verify_detached_create(&raw_op, ffi.get(), data_input.get(), signature_input->get()) != RNP_SUCCESS) {
    return fail("signature unreadable");
  }
  VerifyOp op(raw_op);
  // Without this a bad signature beside a good one would pass.
  if (rnp()->op_verify_set_flags(op.get(), RNP_VERIFY_REQUIRE_ALL_SIGS) != RNP_SUCCESS) {
    return fail("signature library unavailable");
  }
  // The result is not tested at once: the count and the signature's own status below give a more
  // exact reason for a failure. It still has to be a success further down.
  const rnp_result_t executed = rnp()->op_verify_execute(op.get());

  std::size_t count = 0;
  if (rnp()->op_verify_get_signature_count(op.get(), &count) != RNP_SUCCESS || count == 0) return fail("no signature");
  if (count != 1) return fail("more than one signature");

  // The library's overall success means "some signature is good"; decide on this one alone.
  rnp_op_verify_signature_t verified = nullptr;
  // Index 0 is the only signature, as the count was just found to be 1. The handle belongs to the
  // operation, so it gets no owner of its own.
  if (rnp()->op_verify_get_signature_at(op.get(), 0, &verified) != RNP_SUCCESS) return fail("signature unreadable");
  const rnp_result_t status = rnp()->op_verify_signature_get_status(verified);
  // Tested before the general failure so that an unknown key is told apart from a bad signature.
  if (status == RNP_ERROR_KEY_NOT_FOUND) return fail("unknown signing key");
  // Both must succeed: the status speaks for this signature, the overall result for the run as a
  // whole, including reading the data.
  if (status != RNP_SUCCESS || executed != RNP_SUCCESS) return fail("signature not good");

  rnp_key_handle_t raw_key = nullptr;
  if (rnp()->op_verify_signature_get_key(verified, &raw_key) != RNP_SUCCESS || raw_key == nullptr) {
    return fail("unknown signing key");
  }
  Key signing_key(raw_key);
  Result<std::string> fingerprint = primary_fingerprint(signing_key.get());
  if (!fingerprint) return fail(std::move(fingerprint).error());
  // An exact match of the whole fingerprint. For a signature by subkey S of primary P, it is P
  // that must be listed.
  if (std::find(publisher.fingerprints.begin(), publisher.fingerprints.end(), *fingerprint) ==
      publisher.fingerprints.end()) {
    return fail("signing key not a publisher key");
  }

  // The signature gives the key that signed, which may be a subkey. The primary is looked up
  // separately so that its own state can be tested as well.
  rnp_key_handle_t raw_primary = nullptr;
  if (rnp()->locate_key(ffi.get(), "fingerprint", fingerprint->c_str(), &raw_primary) != RNP_SUCCESS ||
      raw_primary == nullptr) {
    return fail("unknown signing key");
  }
  Key primary(raw_primary);
  // A revoked or expired primary refuses the signature even if the subkey itself is in order, and
  // the other way round. If the primary signed directly, the same key is tested twice.
  if (Status usable = check_key_usable(primary.get()); !usable) return usable;
  if (Status usable = check_key_usable(signing_key.get()); !usable) return usable;
  return ok();
}

}  // namespace velko::update
