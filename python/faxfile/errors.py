"""The one exception type of the package."""

# Result codes and message ids of the module that the package itself refers to.
RESULT_OPEN_FAILED = 4
RESULT_CANCELLED = 23
MESSAGE_CANNOT_OPEN = 1


class FaxError(Exception):
    """A fax file could not be opened or read.

    ``result`` and ``message_id`` are the module's result code and message id; ``str()`` of the
    error is the module's message text. A page that the module would not decode correctly (one
    not coded as Modified Huffman rows, or whose coded data lies past the end of the file) is
    refused by the package before the module reads it: then both are None and the text says why.
    ``detail`` adds what the system said, when it said anything (for a file that cannot be opened).
    """

    def __init__(self, text, result=None, message_id=None, detail=None):
        super().__init__(text)
        self.text = text
        self.result = result
        self.message_id = message_id
        self.detail = detail

    def __str__(self):
        return self.text

    def describe(self):
        """The text with the detail, for reports: "Cannot open file. (No such file or directory)"."""
        return f"{self.text} ({self.detail})" if self.detail else self.text
