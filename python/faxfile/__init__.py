"""Read two-level fax images (".tqx" files) through the fax format module.

    import faxfile
    with faxfile.open("letter.tqx") as doc:
        doc[0].to_pil().save("page1.png")

``faxfile.open`` takes a path, bytes-like data or a binary file object and gives a ``Document`` of
``Page`` objects; every failure raises ``FaxError``. Importing the package also registers a Pillow
plug-in, so that ``PIL.Image.open`` reads fax files (when Pillow is installed).
"""

from .document import Document, Page, open
from .errors import FaxError
from . import pillow_plugin

pillow_plugin.register()

__all__ = ["Document", "FaxError", "Page", "open"]
