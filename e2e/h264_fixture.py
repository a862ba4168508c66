"""A small H.264 MP4 (MPEG-4 file of an H.264 stream) written without an encoder, since none is
installed here: every picture is a key picture of uncompressed (I_PCM) macroblocks of one colour."""
import struct

class Bits:
    """An H.264 bit writer: fixed-width and Exp-Golomb fields."""

    def __init__(self): self.bits = []
    def u(self, n, v): self.bits += [(v >> (n - 1 - i)) & 1 for i in range(n)]
    def ue(self, v):
        v += 1; n = v.bit_length(); self.u(n - 1, 0); self.u(n, v)
    def se(self, v): self.ue(2 * v - 1 if v > 0 else -2 * v)
    def align0(self):
        while len(self.bits) % 8: self.bits.append(0)
    def trailing(self):
        self.bits.append(1); self.align0()
    def bytes(self):
        return bytes(int("".join(map(str, self.bits[i:i + 8])), 2) for i in range(0, len(self.bits), 8))

def nal(ref_idc, kind, rbsp):
    # Start code, header, and the payload with emulation prevention bytes.
    out, zeros = bytearray(), 0
    for b in rbsp:
        if zeros >= 2 and b <= 3:
            out.append(3); zeros = 0
        out.append(b); zeros = zeros + 1 if b == 0 else 0
    return b"\0\0\0\1" + bytes([(ref_idc << 5) | kind]) + bytes(out)

def sps(mbs_w, mbs_h, fps):
    b = Bits()
    b.u(8, 66); b.u(8, 0); b.u(8, 30); b.ue(0)
    b.ue(0)  # log2_max_frame_num - 4
    b.ue(2)  # pic_order_cnt_type
    b.ue(0); b.u(1, 0)
    b.ue(mbs_w - 1); b.ue(mbs_h - 1)
    b.u(1, 1); b.u(1, 1); b.u(1, 0)
    b.u(1, 1)  # vui: timing only
    for _ in range(4): b.u(1, 0)
    b.u(1, 1); b.u(32, 1); b.u(32, 2 * fps); b.u(1, 1)
    b.u(1, 0); b.u(1, 0); b.u(1, 0); b.u(1, 0)
    b.trailing()
    return nal(3, 7, b.bytes())

def pps():
    b = Bits()
    b.ue(0); b.ue(0); b.u(1, 0); b.u(1, 0); b.ue(0); b.ue(0); b.ue(0); b.u(1, 0); b.u(2, 0)
    b.se(0); b.se(0); b.se(0); b.u(1, 1); b.u(1, 0); b.u(1, 0)
    b.trailing()
    return nal(3, 8, b.bytes())

def picture(index, mbs, ycbcr):
    b = Bits()
    b.ue(0); b.ue(7); b.ue(0); b.u(4, 0); b.ue(index % 2)
    b.u(1, 0); b.u(1, 0)  # dec_ref_pic_marking of an IDR
    b.se(0); b.ue(1)      # qp delta; no deblocking
    y, cb, cr = ycbcr
    for _ in range(mbs):
        b.ue(25); b.align0()
        for v in [y] * 256 + [cb] * 64 + [cr] * 64: b.u(8, v)
    b.trailing()
    return nal(3, 5, b.bytes())

def box(kind, *parts):
    body = b"".join(parts)
    return struct.pack(">I", 8 + len(body)) + kind + body

def full(kind, version, flags, *parts):
    return box(kind, struct.pack(">I", (version << 24) | flags), *parts)

MATRIX = struct.pack(">9I", 0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000)

def mp4(width, height, fps, sps_nal, pps_nal, samples):
    ms = 1000 * len(samples) // fps
    sps_b, pps_b = sps_nal[4:], pps_nal[4:]
    avcc = box(b"avcC", bytes([1, 66, 0, 30, 0xFF, 0xE1]), struct.pack(">H", len(sps_b)), sps_b,
               b"\1", struct.pack(">H", len(pps_b)), pps_b)
    avc1 = box(b"avc1", b"\0" * 6, struct.pack(">H", 1), b"\0" * 16, struct.pack(">HH", width, height),
               struct.pack(">II", 0x480000, 0x480000), b"\0" * 4, struct.pack(">H", 1), b"\0" * 32,
               struct.pack(">Hh", 0x18, -1), avcc)
    data = [struct.pack(">I", len(n) - 4) + n[4:] for n in samples]
    def moov(offset):
        stbl = box(b"stbl", full(b"stsd", 0, 0, struct.pack(">I", 1), avc1),
                   full(b"stts", 0, 0, struct.pack(">III", 1, len(data), 1000 // fps)),
                   full(b"stsc", 0, 0, struct.pack(">IIII", 1, 1, len(data), 1)),
                   full(b"stsz", 0, 0, struct.pack(">II", 0, len(data)), b"".join(struct.pack(">I", len(d)) for d in data)),
                   full(b"stco", 0, 0, struct.pack(">II", 1, offset)))
        minf = box(b"minf", full(b"vmhd", 0, 1, b"\0" * 8),
                   box(b"dinf", full(b"dref", 0, 0, struct.pack(">I", 1), full(b"url ", 0, 1))), stbl)
        mdia = box(b"mdia", full(b"mdhd", 0, 0, struct.pack(">IIIIHH", 0, 0, 1000, ms, 0x55C4, 0)),
                   full(b"hdlr", 0, 0, b"\0" * 4, b"vide", b"\0" * 12, b"VideoHandler\0"), minf)
        tkhd = full(b"tkhd", 0, 3, struct.pack(">IIIII", 0, 0, 1, 0, ms), b"\0" * 8, struct.pack(">hhhH", 0, 0, 0, 0),
                    MATRIX, struct.pack(">II", width << 16, height << 16))
        mvhd = full(b"mvhd", 0, 0, struct.pack(">IIIIIH", 0, 0, 1000, ms, 0x10000, 0x100), b"\0" * 10, MATRIX,
                    b"\0" * 24, struct.pack(">I", 2))
        return box(b"moov", mvhd, box(b"trak", tkhd, mdia))
    ftyp = box(b"ftyp", b"isom", struct.pack(">I", 0x200), b"isomiso2avc1mp41")
    head = len(ftyp) + len(moov(0)) + 8
    return ftyp + moov(head) + box(b"mdat", *data)

def write_h264_mp4(path, width=160, height=96, fps=5, seconds=2, ycbcr=(145, 54, 34)):
    """Writes the file (green by default) and answers its path; width and height are multiples of 16."""
    mbs_w, mbs_h = width // 16, height // 16
    samples = [picture(i, mbs_w * mbs_h, ycbcr) for i in range(fps * seconds)]
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(mp4(width, height, fps, sps(mbs_w, mbs_h, fps), pps(), samples))
    return path
