"""vantrel-sweep and the modules it is made of."""
