#!/usr/bin/python3
"""Makes the certificate fixtures of the crypt32 and PKCS#7 tests with OpenSSL's own command, and records what the
command answers for them, so that the tests can set their answers beside it.

Usage: make_openssl_fixtures.py OUTPUT_FOLDER OPENSSL

Writes:
  key.pem, cert.pem     an RSA key and its self-signed certificate, which carries a subject key identifier
  default.pfx           the two as PKCS#12 under the password "right", sealed as the command does by default
  careful.pfx           the same with 100000 rounds of password hashing for each part, as careful writers ask
  nomac.pfx             the same without an integrity check (-nomac); the key is encrypted, the certificate not
  nomac_clear.pfx       without an integrity check and with nothing encrypted
  nomac_empty.pfx       without an integrity check, sealed with the empty password by the legacy ciphers (whose
                        password hashing tells the empty password from none)
  mac_10000000.pfx, mac_2000000000.pfx
                        default.pfx whose integrity check asks for that many rounds of password hashing
  secret.bin            20 bytes
  keyid.der             secret.bin enveloped for the certificate named by its subject key identifier (cms -keyid)
  keyid_peer.bin        what `openssl cms -decrypt` gives for keyid.der with the key
  peer.txt              a line for each question put to the command: the file, the password ("(empty)" for the
                        empty one) and its answer (opens, wrong-password, refused, or still-working after
                        PEER_SECONDS)
"""
import os
import subprocess
import sys

PEER_SECONDS = 0.5


def der_item(data, at):
    """The tag, the start and the length of the content of the DER element at the offset, and where it ends."""
    tag = data[at]
    length = data[at + 1]
    start = at + 2
    if length & 0x80:
        count = length & 0x7F
        length = int.from_bytes(data[start:start + count], "big")
        start += count
    return tag, start, length, start + length


def der(tag, content):
    n = len(content)
    if n < 0x80:
        head = bytes([n])
    else:
        size = n.to_bytes((n.bit_length() + 7) // 8, "big")
        head = bytes([0x80 | len(size)]) + size
    return bytes([tag]) + head + content


def children(data, start, end):
    items = []
    at = start
    while at < end:
        item_end = der_item(data, at)[3]
        items.append(data[at:item_end])
        at = item_end
    return items


def with_mac_rounds(pfx, rounds):
    """The PFX with the iteration count of its integrity check (MacData's third field) set, the rest as it was."""
    tag, start, _, end = der_item(pfx, 0)
    version, auth_safe, mac_data = children(pfx, start, end)
    mac_tag, mac_start, _, mac_end = der_item(mac_data, 0)
    digest, salt, _ = children(mac_data, mac_start, mac_end)
    count = der(0x02, rounds.to_bytes(rounds.bit_length() // 8 + 1, "big"))
    return der(tag, version + auth_safe + der(mac_tag, digest + salt + count))


def main():
    out, openssl = sys.argv[1:3]
    os.makedirs(out, exist_ok=True)

    def path(name):
        return os.path.join(out, name)

    def run(*args):
        subprocess.run([openssl, *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    # The subject key identifier is asked for, not left to the command's configuration.
    run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", path("key.pem"), "-out", path("cert.pem"),
        "-subj", "/CN=Peer Recipient", "-days", "36500", "-addext", "subjectKeyIdentifier=hash")
    export = ["pkcs12", "-export", "-inkey", path("key.pem"), "-in", path("cert.pem"), "-passout", "pass:right"]
    run(*export, "-out", path("default.pfx"))
    run(*export, "-iter", "100000", "-out", path("careful.pfx"))
    run(*export, "-nomac", "-out", path("nomac.pfx"))
    run(*export, "-nomac", "-keypbe", "NONE", "-certpbe", "NONE", "-out", path("nomac_clear.pfx"))
    run(*export[:-1], "pass:", "-nomac", "-legacy", "-out", path("nomac_empty.pfx"))
    with open(path("default.pfx"), "rb") as f:
        default = f.read()
    for rounds in (10000000, 2000000000):
        with open(path("mac_%d.pfx" % rounds), "wb") as f:
            f.write(with_mac_rounds(default, rounds))

    with open(path("secret.bin"), "wb") as f:
        f.write(bytes(range(1, 21)))
    run("cms", "-encrypt", "-keyid", "-binary", "-aes-128-cbc", "-in", path("secret.bin"), "-outform", "DER",
        "-out", path("keyid.der"), path("cert.pem"))
    run("cms", "-decrypt", "-binary", "-inform", "DER", "-in", path("keyid.der"), "-inkey", path("key.pem"),
        "-recip", path("cert.pem"), "-out", path("keyid_peer.bin"))

    # The command opening each PFX with a password: its keys and certificates written out, the key decrypted. Only
    # the files that ask for many rounds are given PEER_SECONDS; the others are waited for, so that a busy machine
    # does not turn their answers into still-working.
    answers = []
    for name, password in (("default.pfx", "right"), ("default.pfx", "wrong"), ("careful.pfx", "right"),
                           ("careful.pfx", "wrong"), ("nomac.pfx", "right"), ("nomac.pfx", "wrong"),
                           ("nomac_clear.pfx", "right"), ("nomac_clear.pfx", "wrong"), ("nomac_empty.pfx", ""),
                           ("nomac_empty.pfx", "right"),
                           ("mac_10000000.pfx", "right"), ("mac_2000000000.pfx", "right")):
        try:
            done = subprocess.run([openssl, "pkcs12", "-in", path(name), "-passin", "pass:" + password, "-noenc",
                                   "-out", os.devnull], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                  timeout=PEER_SECONDS if name.startswith("mac_") else None)
            if done.returncode == 0:
                answer = "opens"
            elif b"password" in done.stderr:
                answer = "wrong-password"
            else:
                answer = "refused"
        except subprocess.TimeoutExpired:
            answer = "still-working"
        answers.append("%s %s %s\n" % (name, password or "(empty)", answer))
    with open(path("peer.txt"), "w") as f:
        f.writelines(answers)


if __name__ == "__main__":
    main()
