"""Builds small layered documents in Krita 5 from the pictures of writers_inputs.py and saves each
twice: as Krita writes the layered file (<case>.psd) and as Krita flattens it (<case>.png, 8-bit
sRGB). Run inside Krita by make_writers.sh:
    kritarunner -s krita_writers -f main <output folder> <case>
(one case a run: Krita 5.1 crashes now and then when one run builds several documents)
(with this folder on PYTHONPATH; needs the Debian packages krita, python3-pyqt5 and xvfb).
Masks made through the scripting interface have no pixels behind them here (saving one crashes
Krita 5.1), so Krita's masks come from make_writers.sh, which has Krita save GIMP's masked files
again.
"""
import os
import struct

from krita import InfoObject, Krita

import writers_inputs as pics

N = pics.N
# Krita's sample layouts: RGB is stored blue first.
FORMATS = {
    ("RGBA", "U8"): lambda r, g, b, a: bytes((b, g, r, a)),
    ("RGBA", "U16"): lambda r, g, b, a: struct.pack("<4H", b * 257, g * 257, r * 257, a * 257),
    ("GRAYA", "U8"): lambda r, g, b, a: bytes((round(0.299 * r + 0.587 * g + 0.114 * b), a)),
    ("GRAYA", "U16"): lambda r, g, b, a: struct.pack("<2H", round(0.299 * r + 0.587 * g + 0.114 * b) * 257, a * 257),
    ("RGBA", "F32"): lambda r, g, b, a: struct.pack("<4f", b / 255, g / 255, r / 255, a / 255),
    # L 0..100 as 0..255, a and b around 128
    ("LABA", "U8"): lambda r, g, b, a: bytes(((r + g + b) // 3, 128 + (r - g) // 4, 128 + (g - b) // 4, a)),
    # a plain separation: black takes the common part, the inks the rest
    ("CMYKA", "U8"): lambda r, g, b, a: bytes((255 - r - (255 - max(r, g, b)) + 0, 255 - g - (255 - max(r, g, b)),
                                               255 - b - (255 - max(r, g, b)), 255 - max(r, g, b), a)),
}


class Builder:
    def __init__(self, name, model="RGBA", depth="U8", profile=""):
        self.name = name
        self.pack = FORMATS[(model, depth)]
        self.doc = Krita.instance().createDocument(N, N, name, model, depth, profile, 72.0)
        self.doc.setBatchmode(True)
        # the new document's own layer holds the backdrop
        self.background = self.doc.rootNode().childNodes()[0]
        self.background.setPixelData(b"".join(self.pack(*pics.backdrop(i, j)) for j in range(N) for i in range(N)),
                                     0, 0, N, N)

    def layer(self, picture, parent=None, mode="normal", opacity=255, x=0, y=0, w=N, h=N, name=None):
        """A paint layer holding picture's (0, 0, w, h) at (x, y) on the canvas."""
        n = self.doc.createNode(name or picture.__name__, "paintlayer")
        (parent or self.doc.rootNode()).addChildNode(n, None)
        n.setPixelData(b"".join(self.pack(*picture(i, j)) for j in range(h) for i in range(w)), x, y, w, h)
        n.setBlendingMode(mode)
        n.setOpacity(opacity)
        return n

    def group(self, name, parent=None, mode="normal", opacity=255, through=False):
        g = self.doc.createGroupLayer(name)
        (parent or self.doc.rootNode()).addChildNode(g, None)
        g.setBlendingMode(mode)
        g.setOpacity(opacity)
        g.setPassThroughMode(through)
        return g

    def save(self, out):
        self.doc.refreshProjection()
        self.doc.waitForDone()
        self.doc.saveAs(os.path.join(out, self.name + ".psd"))
        flat = self.doc.clone()
        flat.setBatchmode(True)
        flat.setColorSpace("RGBA", "U8", "sRGB-elle-V2-srgbtrc.icc")
        flat.refreshProjection()
        flat.waitForDone()
        flat.exportImage(os.path.join(out, self.name + ".png"), InfoObject())
        flat.close()
        self.doc.close()


def modes_offsets(out, name, model="RGBA", depth="U8", profile=""):
    b = Builder(name, model, depth, profile)
    b.layer(pics.top2, mode="multiply")
    b.layer(pics.top, mode="screen", opacity=153)
    b.layer(pics.top, name="hidden", mode="diff").setVisible(False)
    # partly off the canvas to the left and the bottom
    b.layer(pics.shape, x=-12, y=20, w=48, h=60)
    b.save(out)


def groups(out, name):
    # a group at 80 % holding a multiply layer, a pass-through group holding an overlay layer, a
    # hidden group
    b = Builder(name)
    b.layer(pics.top, b.group("hidden")).parentNode().setVisible(False)
    b.layer(pics.top2, b.group("through", through=True), mode="overlay")
    g = b.group("group", opacity=204)
    b.layer(pics.top2, g)
    b.layer(pics.shape, g, mode="multiply")
    b.save(out)


# Blend modes by Krita's names, one tile each over the backdrop, 16 a document.
MODES = [["multiply", "screen", "overlay", "darken", "lighten", "dodge", "burn", "linear_burn",
          "linear_dodge", "hard_light", "soft_light", "vivid_light", "linear light", "pin_light",
          "hard_mix_photoshop", "diff"],
         ["exclusion", "subtract", "divide", "darker color", "lighter color", "hue", "saturation", "color",
          "luminize", "soft_light_svg", "normal"]]


def modes(out, name):
    b = Builder(name)
    for i, mode in enumerate(MODES[int(name[-1]) - 1]):
        b.layer(pics.tile, mode=mode, x=16 * (i % 4), y=16 * (i // 4), w=16, h=16, name=mode)
    b.save(out)


CASES = {
    "krita-layers": lambda out, name: modes_offsets(out, name),
    # Krita's 16-bit and float documents are linear light (their profile says so); it stores a
    # float one as 16-bit
    "krita-16bit": lambda out, name: modes_offsets(out, name, "RGBA", "U16"),
    "krita-float": lambda out, name: modes_offsets(out, name, "RGBA", "F32"),
    "krita-grey": lambda out, name: modes_offsets(out, name, "GRAYA", "U8"),
    "krita-grey16": lambda out, name: modes_offsets(out, name, "GRAYA", "U16"),
    "krita-lab": lambda out, name: modes_offsets(out, name, "LABA", "U8"),
    # the small CMYK profile ghostscript installs, which the file embeds (Krita's default is 1 MB)
    "krita-cmyk": lambda out, name: modes_offsets(out, name, "CMYKA", "U8", "Artifex PS CMYK Profile"),
    "krita-groups": groups,
    "krita-modes-1": modes,
    "krita-modes-2": modes,
}


def main(args):
    """args: the output folder and the case to build."""
    out, name = args
    os.makedirs(out, exist_ok=True)
    CASES[name](out, name)
