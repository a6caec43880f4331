/*
 * Gets the server's certificate and key ready and reports the outcome in a TlsReady rather than by
 * an exception for a pair it cannot write. PrepareTls looks at which of the two files exist: with
 * neither it goes to Make, with one it refuses, with both it checks the key's mode and parses each
 * file. Make builds everything in memory first, an EC key and then a certificate signed with it,
 * and only then creates folders and writes the files. Success on either path ends with the
 * certificate's fingerprint.
 */
#include "web/Tls.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <system_error>

#include "base/Files.h"

namespace web {

namespace {

namespace fs = std::filesystem;

// unique_ptr does not call its deleter for a null pointer, so a failed fopen never reaches fclose.
struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;
using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

// Each byte becomes two hex digits, high half first: 0xAF gives "AF". The 32 bytes of SHA-256 make
// 64 digits and 31 colons, 95 characters. Gives "" when the digest fails.
std::string Fingerprint(X509* cert) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (X509_digest(cert, EVP_sha256(), md, &n) != 1) return "";
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned int i = 0; i < n; ++i) {
    if (i) out += ':';
    out += hex[md[i] >> 4];
    out += hex[md[i] & 15];
  }
  return out;
}

// A missing file and one that does not parse both give null. The deleter is a function pointer and
// so has to be passed even with a null certificate.
Cert ReadCert(const fs::path& path) {
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) return Cert(nullptr, X509_free);
  return Cert(PEM_read_X509(f.get(), nullptr, nullptr, nullptr), X509_free);
}

bool KeyReadable(const fs::path& path) {
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) return false;
  Key key(PEM_read_PrivateKey(f.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
  return key != nullptr;
}

// The first -1 lets OpenSSL measure the string, the second appends the entry after those already
// there.
bool AddName(X509_NAME* name, const char* field, const char* value) {
  return X509_NAME_add_entry_by_txt(name, field, MBSTRING_ASC,
                                    reinterpret_cast<const unsigned char*>(value), -1, -1, 0) == 1;
}

bool AddExtension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // Subject and issuer are the same certificate, as it signs itself.
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) return false;
  const bool ok = X509_add_ext(cert, ext, -1) == 1;
  // X509_add_ext stores a copy, so the extension is freed here whether or not it was added.
  X509_EXTENSION_free(ext);
  return ok;
}

Cert SelfSigned(EVP_PKEY* key) {
  Cert cert(X509_new(), X509_free);
  if (!cert) return cert;
  unsigned char serial[16];
  std::FILE* random = std::fopen("/dev/urandom", "rb");
  // A short read counts as failure: no certificate is made with a partly filled serial number.
  const bool got = random && std::fread(serial, 1, sizeof serial, random) == sizeof serial;
  if (random) std::fclose(random);
  if (!got) return Cert(nullptr, X509_free);
  // Clears the sign bit of the leading byte, for instance 0xC3 to 0x43, so that the serial number
  // is positive and its DER form stays within 16 bytes.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  const bool serialSet = bn && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  // This name belongs to the certificate and is filled in place, so it is not freed here. Its
  // entries must be complete before X509_set_issuer_name copies it as the issuer.
  X509_NAME* name = X509_get_subject_name(cert.get());
  // The chain stops at the first step that fails. Version value 2 means X.509 v3, which extensions
  // require. Validity begins an hour back, for clients whose clock is a little behind, and ends
  // 3650 days from now. Signing comes last because the signature covers all fields set before it.
  const bool ok =
      serialSet && X509_set_version(cert.get(), 2) == 1 &&
      X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) &&
      X509_gmtime_adj(X509_getm_notAfter(cert.get()), 10L * 365 * 24 * 3600) &&
      X509_set_pubkey(cert.get(), key) == 1 && AddName(name, "O", "XTavolin panel") &&
      AddName(name, "CN", "xtavolin-panel") && X509_set_issuer_name(cert.get(), name) == 1 &&
      AddExtension(cert.get(), NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1") &&
      AddExtension(cert.get(), NID_basic_constraints, "critical,CA:FALSE") &&
      X509_sign(cert.get(), key, EVP_sha256()) > 0;
  return ok ? std::move(cert) : Cert(nullptr, X509_free);
}

using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;

// The PEM text that `write` puts into a memory buffer; "" when it fails.
template <class Write>
std::string Pem(Write&& write) {
  Bio bio(BIO_new(BIO_s_mem()), BIO_free);
  if (!bio || write(bio.get()) != 1) return "";
  char* data = nullptr;
  // The data still belongs to the BIO, so it is copied into a string before the BIO is freed.
  const long size = BIO_get_mem_data(bio.get(), &data);
  return size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

// Writes the key (mode 0600 from its first byte) and then the certificate, each replaced
// atomically (base/Files.h). Raises a vb::Error when either cannot be written; then neither
// file is there.
void WritePair(const TlsFiles& files, EVP_PKEY* key, X509* cert) {
  // Both texts are made before the disk is touched, so a failure in encoding leaves no file
  // behind.
  const std::string keyPem = Pem([&](BIO* b) {
    return PEM_write_bio_PrivateKey(b, key, nullptr, nullptr, 0, nullptr, nullptr);
  });
  const std::string certPem = Pem([&](BIO* b) { return PEM_write_bio_X509(b, cert); });
  if (keyPem.empty() || certPem.empty()) vb::Raise(vb::kDeviceIO, "the PEM text cannot be made");
  outside::FileSystem& disk = outside::TheDiskFileSystem();
  disk.WritePrivately(files.key.string(), keyPem);
  // A key left alone would make PrepareTls refuse the next start as half a pair, so it is removed
  // before the error goes on to Make.
  try {
    disk.WriteAtomically(files.cert.string(), certPem);
  } catch (const vb::Error&) {
    std::error_code ec;
    fs::remove(files.key, ec);  // the next start makes the pair again
    throw;
  }
}

// Makes the folders of the pair; one made here for the key is its owner's only.
void MakeFolders(const TlsFiles& files) {
  outside::FileSystem& disk = outside::TheDiskFileSystem();
  std::error_code ec;
  const fs::path keys = files.key.parent_path();
  // A folder that already exists keeps its permissions. The key's folder comes before the
  // certificate's, so that one shared by both is still missing at this point and gets narrowed.
  if (!keys.empty() && !fs::exists(keys, ec)) {
    disk.MakeFolders(keys.string());
    fs::permissions(keys, fs::perms::owner_all, fs::perm_options::replace, ec);
  }
  if (files.cert.has_parent_path()) disk.MakeFolders(files.cert.parent_path().string());
}

// Turns each failure into a problem text; ok and made are set only after both files are written.
TlsReady Make(const TlsFiles& files) {
  TlsReady r;
  Key key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  Cert cert = key ? SelfSigned(key.get()) : Cert(nullptr, X509_free);
  if (!cert) {
    r.problem = "cannot make a certificate";
    return r;
  }
  try {
    MakeFolders(files);
    WritePair(files, key.get(), cert.get());
  } catch (const vb::Error& e) {
    r.problem = "cannot write the certificate and key to '" + files.cert.string() + "' and '" +
                files.key.string() + "': " + e.description;
    return r;
  }
  r.ok = r.made = true;
  r.fingerprint = Fingerprint(cert.get());
  return r;
}

}  // namespace

TlsReady PrepareTls(const TlsFiles& files) {
  std::error_code ec;
  const bool haveCert = fs::exists(files.cert, ec), haveKey = fs::exists(files.key, ec);
  if (!haveCert && !haveKey) return Make(files);
  TlsReady r;
  if (!haveCert || !haveKey) {
    r.problem = "only one of '" + files.cert.string() + "' and '" + files.key.string() +
                "' is there: give both, or neither to have them made";
    return r;
  }
  struct stat st {};
  // The mask is 077: mode 0600 leaves 0 and passes, 0640 leaves 040 and is refused. A key whose
  // mode cannot be read is refused as well.
  if (::stat(files.key.c_str(), &st) != 0 || (st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    r.problem =
        "the key '" + files.key.string() + "' is readable by others than its owner (chmod 600 it)";
    return r;
  }
  Cert cert = ReadCert(files.cert);
  if (!cert || !KeyReadable(files.key)) {
    r.problem = "the certificate '" + files.cert.string() + "' or the key '" + files.key.string() +
                "' is no PEM file of one";
    return r;
  }
  r.ok = true;
  r.fingerprint = Fingerprint(cert.get());
  return r;
}

}  // namespace web
