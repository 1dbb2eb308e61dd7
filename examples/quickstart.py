"""A first look at velloran: declare a schema by calls and list its entities."""

from velloran import Schema

schema = Schema()
schema.add_entity("users")
schema.add_field("users", "id", "int", unique=True)
schema.add_field("users", "email", "string", unique=True)
schema.add_field("users", "status", "enum(active, inactive)")
schema.add_entity("orders")
schema.add_field("orders", "id", "int", unique=True)
schema.add_field("orders", "user_id", "int")
schema.add_field("orders", "total", "float")
schema.add_relationship("users", "orders", "id", "user_id", "one_to_many")
schema.add_constraint("range", "orders", "1-500", field="total")

print("entities:", schema.entity_names())
