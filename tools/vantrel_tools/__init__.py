"""The vantrel tools: vantrel-sweep, vantrel-results, vantrel-plot and the reader they share."""
