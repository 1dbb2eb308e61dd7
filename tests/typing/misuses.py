"""Must fail mypy --strict: each line misuses the stub once."""
from velloran import PrivacyBudget, Schema, WorldGenerator

Schema().add_field("t", "id", "int", nullable="yes")
WorldGenerator(Schema()).generate("10", 1)
PrivacyBudget(1.0, 0.0).total_epsilon = 2.0
WorldGenerator(Schema()).generate(1, 1)["metadata"]["no_such_key"]
